// The one usage record the page sends when it starts.
import { getVersion } from './bridge';
import { usageBaseUrl } from './config';

export const USAGE_PATH = '/api/log/start/tosukaya';

// Never rejects: a record that cannot be sent only goes to the console.
export async function sendStartupReport(signal: AbortSignal): Promise<void> {
  let version = 'unknown';
  try {
    version = await getVersion();
  } catch {
    // the record still goes out, with "unknown"
  }
  if (signal.aborted) return;
  try {
    await fetch(new URL(USAGE_PATH, usageBaseUrl()), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ type: 'open_tosukaya', source: 'open_' + version }),
      signal,
    });
  } catch (error) {
    console.error('Failed to send startup log', error);
  }
}
