// Page calls into the shell through the API the shell injects into the top frame.

export interface LanternApi {
  invoke(cmd: string, args?: object): Promise<unknown>;
  transformCallback(fn: (arg: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __LANTERN__?: LanternApi;
  }
}

export function lantern(): LanternApi {
  const api = window.__LANTERN__;
  if (!api) {
    // Only happens when the page is opened outside the program (e.g. a plain browser).
    throw 'page bridge unavailable';
  }
  return api;
}

// Resolves with the shell's answer; rejects with the error value (a text) the shell sends.
export async function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  return (await lantern().invoke(cmd, args)) as T;
}
