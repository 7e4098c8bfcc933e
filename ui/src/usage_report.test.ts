import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeLantern, deferred } from './test/fake_lantern';
import { sendStartupReport } from './usage_report';

let fetchMock: ReturnType<typeof vi.fn>;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.stubEnv('VITE_USAGE_BASE_URL', ''); // the build's default, whatever the caller's environment holds
  fetchMock = vi.fn(async () => new Response(null, { status: 204 }));
  vi.stubGlobal('fetch', fetchMock);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => consoleError.mockRestore());

describe('sendStartupReport', () => {
  it('posts the compact record with the version to the usage service', async () => {
    new FakeLantern().install();
    const controller = new AbortController();
    await sendStartupReport(controller.signal);

    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(String(url)).toBe('https://usage.tosuka-ya.com/api/log/start/tosukaya');
    expect(init).toEqual({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"type":"open_tosukaya","source":"open_1.2.0"}',
      signal: controller.signal,
    });
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    ['http://127.0.0.1:47123', 'http://127.0.0.1:47123/api/log/start/tosukaya'],
    ['https://example.test/some/path/', 'https://example.test/api/log/start/tosukaya'],
  ])('resolves the path against the configured base %s', async (base, expected) => {
    vi.stubEnv('VITE_USAGE_BASE_URL', base);
    new FakeLantern().install();
    await sendStartupReport(new AbortController().signal);
    expect(String(fetchMock.mock.calls[0][0])).toBe(expected);
  });

  it('reports version "unknown" when the version call fails', async () => {
    new FakeLantern().answer('plugin:app|version', () => Promise.reject('not allowed')).install();
    await sendStartupReport(new AbortController().signal);
    expect(fetchMock.mock.calls[0][1].body).toBe('{"type":"open_tosukaya","source":"open_unknown"}');
  });

  it('writes a failed request to the console only', async () => {
    new FakeLantern().install();
    const failure = new TypeError('Load failed');
    fetchMock.mockRejectedValueOnce(failure);
    await expect(sendStartupReport(new AbortController().signal)).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledWith('Failed to send startup log', failure);
  });

  it('counts an HTTP error status as sent', async () => {
    new FakeLantern().install();
    fetchMock.mockResolvedValueOnce(new Response('nope', { status: 500 }));
    await sendStartupReport(new AbortController().signal);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('sends nothing when taken down while the version was being asked', async () => {
    const version = deferred<unknown>();
    new FakeLantern().answer('plugin:app|version', () => version.promise).install();
    const controller = new AbortController();
    const sending = sendStartupReport(controller.signal);
    controller.abort();
    version.resolve('1.2.0');
    await sending;
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
