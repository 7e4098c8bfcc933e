// The page's bridge to the shell.
export { invoke } from './core';
export type { LanternApi } from './core';
export { listen } from './event';
export type { EventMessage, UnlistenFn } from './event';
export { open } from './dialog';
export type { OpenDialogOptions } from './dialog';
export { getVersion } from './app';
