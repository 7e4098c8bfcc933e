import { afterEach, describe, expect, it, vi } from 'vitest';
import { logLine } from './log_line';

describe('logLine', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [[9, 5, 7], '[9:05:07] 変換中: a.heic'],
    [[14, 30, 0], '[14:30:00] 変換中: a.heic'],
    [[0, 0, 9], '[0:00:09] 変換中: a.heic'],
  ] as const)('stamps %j as a 24-hour time without a leading zero', (hms, line) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 0, 2, hms[0], hms[1], hms[2]));
    expect(logLine('変換中: a.heic')).toBe(line);
  });
});
