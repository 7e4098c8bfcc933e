// The shell's native folder picker.
import { invoke } from './core';

export interface OpenDialogOptions {
  directory: true;
  multiple: false;
  title: string;
}

// Gives the chosen path, or null when the user cancels.
export function open(options: OpenDialogOptions): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { options });
}
