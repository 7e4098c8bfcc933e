// Facts about the running program.
import { invoke } from './core';

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version', {});
}
