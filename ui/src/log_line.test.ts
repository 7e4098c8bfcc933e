import { afterEach, describe, expect, it, vi } from 'vitest';
import { appendLine, LINES_PER_RUN, type Log, logLine } from './log_line';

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

describe('appendLine', () => {
  it('keeps every line in order and leaves full runs as they were', () => {
    let log: Log = [];
    const lines = Array.from({ length: 2 * LINES_PER_RUN + 3 }, (_, i) => `line ${i}`);
    const seen: Log[] = [];
    for (const line of lines) {
      log = appendLine(log, line);
      seen.push(log);
    }
    expect(log.flat()).toEqual(lines);
    expect(log.map((run) => run.length)).toEqual([LINES_PER_RUN, LINES_PER_RUN, 3]);
    // The runs filled before the last line are the very same arrays: nothing copied them again.
    expect(log[0]).toBe(seen[LINES_PER_RUN - 1][0]);
    expect(log[1]).toBe(seen[2 * LINES_PER_RUN - 1][1]);
    // Earlier logs are not changed by later lines.
    expect(seen[0].flat()).toEqual(['line 0']);
  });
});
