// Build-time settings of the page.

// Where the start-up usage record goes; the e2e build points this at a local server.
export const USAGE_BASE_URL: string =
  import.meta.env.VITE_USAGE_BASE_URL || 'https://usage.tosuka-ya.com';
