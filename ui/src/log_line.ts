// Lines of the processing log, stamped with the local time of day.

export function logLine(text: string): string {
  return `[${new Date().toLocaleTimeString('ja-JP')}] ${text}`;
}
