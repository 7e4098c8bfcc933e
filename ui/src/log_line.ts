// Lines of the processing log, stamped with the local time of day, and the log that holds them.

export function logLine(text: string): string {
  return `[${new Date().toLocaleTimeString('ja-JP')}] ${text}`;
}

// The log as runs of lines, oldest first. A batch adds a line per file: appending copies only the list
// of runs and the last run, and a full run is never copied again, so that the page can leave it as it
// was drawn. A plain list would cost a batch of n files n² copied lines.
export type Log = readonly (readonly string[])[];

export const LINES_PER_RUN = 256;

export function appendLine(log: Log, line: string): Log {
  const last = log[log.length - 1];
  if (last === undefined || last.length >= LINES_PER_RUN) return [...log, [line]];
  return [...log.slice(0, -1), [...last, line]];
}
