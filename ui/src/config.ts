// Build-time settings of the page.

const DEFAULT_USAGE_BASE_URL = 'https://usage.tosuka-ya.com';

// Where the start-up usage record goes; the e2e build points this at a local server.
export function usageBaseUrl(): string {
  return import.meta.env.VITE_USAGE_BASE_URL || DEFAULT_USAGE_BASE_URL;
}
