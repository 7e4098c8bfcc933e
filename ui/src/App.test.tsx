import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import type { ConversionProgress, ConversionResult } from './records';
import { FakeLantern, deferred, type Deferred } from './test/fake_lantern';
import { useConverter } from './use_converter';

let fake: FakeLantern;
let conversion: Deferred<ConversionResult>;
let fetchMock: ReturnType<typeof vi.fn>;
let alertMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  conversion = deferred<ConversionResult>();
  fake = new FakeLantern().answer('convert_heic_to_jpg', () => conversion.promise).install();
  fetchMock = vi.fn(async () => new Response(null, { status: 204 }));
  vi.stubGlobal('fetch', fetchMock);
  alertMock = vi.fn();
  vi.stubGlobal('alert', alertMock);
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 2, 9, 5, 7));
});

// Renders the page and lets its start-up calls answer.
async function renderPage() {
  const view = render(<App />);
  await act(async () => {});
  return view;
}

const inputField = () => screen.getByLabelText('入力フォルダ:') as HTMLInputElement;
const outputField = () => screen.getByLabelText('出力フォルダ:') as HTMLInputElement;
const slider = () => screen.getByLabelText(/^JPG品質: /) as HTMLInputElement;
const startButton = () => screen.getByRole('button', { name: /^変換/ }) as HTMLButtonElement;
const pickButtons = () => screen.getAllByRole('button', { name: '選択' }) as HTMLButtonElement[];
const radio = (text: string) => screen.getByLabelText(text) as HTMLInputElement;
const logLines = () => Array.from(document.querySelectorAll('.log-entry')).map((e) => e.textContent);
const card = () => document.querySelector('.progress-section') as HTMLElement | null;

function fillFolders(input = '/in', output = '/out') {
  fireEvent.change(inputField(), { target: { value: input } });
  fireEvent.change(outputField(), { target: { value: output } });
}

async function progressEvent(progress: Omit<ConversionProgress, 'errors'>) {
  await act(async () => {
    fake.emit('conversion-progress', { ...progress, errors: [] });
  });
}

async function answer(result: Partial<ConversionResult>) {
  await act(async () => {
    conversion.resolve({ success: true, total_files: 0, converted: 0, skipped: 0, errors: [], ...result });
  });
}

describe('the form', () => {
  it('starts empty at quality 90 with skip chosen, the start button off and no progress card', async () => {
    await renderPage();
    expect(inputField().value).toBe('');
    expect(outputField().value).toBe('');
    expect(inputField().placeholder).toBe('フォルダパスを入力または選択してください');
    expect(screen.getByText('JPG品質: 90%')).toBeTruthy();
    expect(document.querySelector('.quality-label')?.textContent).toBe('最高品質');
    expect(radio('スキップ').checked).toBe(true);
    expect(startButton().textContent).toBe('変換開始');
    expect(startButton().disabled).toBe(true);
    expect(card()).toBeNull();
  });

  it('follows the slider with the percentage and the rating word', async () => {
    await renderPage();
    fireEvent.change(slider(), { target: { value: '39' } });
    expect(screen.getByText('JPG品質: 39%')).toBeTruthy();
    expect(document.querySelector('.quality-label')?.textContent).toBe('最低品質');
  });

  it.each([
    ['', '', false],
    ['/in', '', false],
    ['', '/out', false],
    [' ', '/out', true],
    ['/in', ' ', true],
  ])('start button with input %j and output %j enabled: %s', async (input, output, enabled) => {
    await renderPage();
    fillFolders(input, output);
    expect(startButton().disabled).toBe(!enabled);
  });

  it.each([
    [0, '入力フォルダを選択', '/picked/in', '/picked/in'],
    [1, '出力フォルダを選択', '/picked/out', '/picked/out'],
    [0, '入力フォルダを選択', null, '/typed'],
    [1, '出力フォルダを選択', '', '/typed'],
  ])('picker %i titled %s answering %j leaves %j', async (button, title, picked, shown) => {
    fake.answer('plugin:dialog|open', async () => picked);
    await renderPage();
    fillFolders('/typed', '/typed');
    await act(async () => {
      fireEvent.click(pickButtons()[button]);
    });
    expect(fake.callsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: false, title } }]);
    expect([inputField(), outputField()][button].value).toBe(shown);
  });

  it('keeps the folder text when the picker call itself fails', async () => {
    fake.answer('plugin:dialog|open', () => Promise.reject('Command plugin:dialog|open not allowed by ACL'));
    await renderPage();
    fillFolders('/typed', '/out');
    await act(async () => {
      fireEvent.click(pickButtons()[0]);
    });
    expect(inputField().value).toBe('/typed');
  });

  it('alerts and calls nothing when started without both folders', async () => {
    const { result } = renderHook(() => useConverter());
    await act(async () => {
      result.current.setInputFolder('/in');
    });
    await act(() => result.current.start());
    expect(alertMock).toHaveBeenCalledWith('入力フォルダと出力フォルダを選択してください');
    expect(fake.callsOf('convert_heic_to_jpg')).toEqual([]);
    expect(result.current.converting).toBe(false);
    expect(result.current.log).toEqual([]);
  });
});

describe('a batch', () => {
  it('sends the form unchanged and locks the form while converting', async () => {
    await renderPage();
    fillFolders(' ', 'D:\\out ');
    fireEvent.change(slider(), { target: { value: '75' } });
    fireEvent.click(radio('新しい名前'));
    fireEvent.click(startButton());

    expect(fake.callsOf('convert_heic_to_jpg')).toEqual([
      { options: { input_folder: ' ', output_folder: 'D:\\out ', quality: 75, overwrite_mode: 'NewName' } },
    ]);
    const controls = [inputField(), outputField(), slider(), ...pickButtons(), startButton()];
    controls.push(radio('スキップ'), radio('新しい名前'), radio('上書き'));
    expect(controls.every((control) => control.disabled)).toBe(true);
    expect(startButton().textContent).toBe('変換中...');
    expect(within(card()!).getByRole('heading', { level: 2 }).textContent).toBe('変換中');
    expect(logLines()).toEqual(['[9:05:07] 変換を開始しました...']);

    await answer({});
    expect(controls.every((control) => !control.disabled)).toBe(true);
    expect(startButton().textContent).toBe('変換開始');
  });

  it('shows progress, then the summary, the log and the per-file errors', async () => {
    await renderPage();
    fillFolders();
    fireEvent.click(startButton());
    const fillWidth = () => (document.querySelector('.progress-fill') as HTMLElement).style.width;

    await progressEvent({ total: 3, completed: 0, current_file: 'a.heic' });
    expect(screen.getByText('進行状況: 0 / 3')).toBeTruthy();
    expect(screen.getByText('現在のファイル: a.heic')).toBeTruthy();
    expect(fillWidth()).toBe('0%');

    vi.setSystemTime(new Date(2026, 0, 2, 14, 30, 0));
    await progressEvent({ total: 3, completed: 1, current_file: '' });
    expect(screen.getByText('進行状況: 1 / 3')).toBeTruthy();
    expect(fillWidth()).toBe('33.33333333333333%');

    await progressEvent({ total: 3, completed: 2, current_file: 'sub/c.HEIF' });
    expect(fillWidth()).toBe('66.66666666666666%');
    expect(logLines()).toEqual([
      '[9:05:07] 変換を開始しました...',
      '[9:05:07] 変換中: a.heic',
      '[14:30:00] 変換中: sub/c.HEIF',
    ]);

    await answer({ success: false, total_files: 3, converted: 1, skipped: 1, errors: ['c.HEIF: bad file'] });
    expect(within(card()!).getByRole('heading', { level: 2 }).textContent).toBe('変換完了');
    expect(document.querySelector('.progress-bar')).toBeNull();
    expect(screen.queryByText(/^進行状況/)).toBeNull();
    const summary = Array.from(document.querySelectorAll('.result-summary p')).map((p) => p.textContent);
    expect(summary).toEqual(['総ファイル数: 3', '変換済み: 1', 'スキップ: 1']);
    expect(logLines().at(-1)).toBe('[14:30:00] 変換が完了しました');
    const errors = document.querySelector('.errors')!;
    expect(within(errors as HTMLElement).getByRole('heading', { level: 3 }).textContent).toBe('エラー:');
    expect(Array.from(errors.querySelectorAll('li')).map((li) => li.textContent)).toEqual(['c.HEIF: bad file']);
    expect(alertMock).not.toHaveBeenCalled();
  });

  it('reports a failed command in the log and an alert, keeping the last progress and no summary', async () => {
    await renderPage();
    fillFolders();
    fireEvent.click(startButton());
    await progressEvent({ total: 2, completed: 1, current_file: 'b.heic' });
    await act(async () => conversion.reject('出力フォルダを作成できません: Permission denied'));

    expect(logLines().at(-1)).toBe('[9:05:07] エラー: 出力フォルダを作成できません: Permission denied');
    expect(alertMock).toHaveBeenCalledWith('エラー: 出力フォルダを作成できません: Permission denied');
    expect(within(card()!).getByRole('heading', { level: 2 }).textContent).toBe('変換完了');
    expect(screen.getByText('進行状況: 1 / 2')).toBeTruthy();
    expect(document.querySelector('.result-summary')).toBeNull();
    expect(document.querySelector('.errors')).toBeNull();
    expect(startButton().disabled).toBe(false);
  });

  it('clears the previous batch at the click of a second one', async () => {
    await renderPage();
    fillFolders();
    fireEvent.click(startButton());
    await progressEvent({ total: 1, completed: 0, current_file: 'x.heic' });
    await answer({ success: false, total_files: 1, errors: ['x.heic: broken'] });

    conversion = deferred<ConversionResult>();
    vi.setSystemTime(new Date(2026, 0, 2, 10, 0, 0));
    fireEvent.click(startButton());
    expect(document.querySelector('.result-summary')).toBeNull();
    expect(document.querySelector('.errors')).toBeNull();
    expect(document.querySelector('.progress-bar')).toBeNull();
    expect(logLines()).toEqual(['[10:00:00] 変換を開始しました...']);

    // An input folder without photographs: no event, an all-zero summary, no error list.
    await answer({ total_files: 0 });
    const summary = Array.from(document.querySelectorAll('.result-summary p')).map((p) => p.textContent);
    expect(summary).toEqual(['総ファイル数: 0', '変換済み: 0', 'スキップ: 0']);
    expect(logLines()).toEqual(['[10:00:00] 変換を開始しました...', '[10:00:00] 変換が完了しました']);
    expect(document.querySelector('.errors')).toBeNull();
  });

  it('keeps the log box scrolled to its end after every new line', async () => {
    const scrolled = new WeakMap<Element, number>();
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.childElementCount * 20;
    });
    const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!;
    Object.defineProperty(Element.prototype, 'scrollTop', {
      configurable: true,
      get(this: Element) {
        return scrolled.get(this) ?? 0;
      },
      set(this: Element, value: number) {
        scrolled.set(this, value);
      },
    });
    try {
      await renderPage();
      fillFolders();
      fireEvent.click(startButton());
      const box = document.querySelector('.log-box')!;
      expect(box.scrollTop).toBe(20);

      box.scrollTop = 0; // the user scrolls up
      await progressEvent({ total: 2, completed: 0, current_file: 'a.heic' });
      expect(box.scrollTop).toBe(40);
      await answer({ total_files: 2 });
      expect(box.scrollTop).toBe(60);
    } finally {
      Object.defineProperty(Element.prototype, 'scrollTop', scrollTop);
    }
  });

  it('still runs and answers when the progress subscription is refused', async () => {
    fake.answer('plugin:event|listen', () => Promise.reject('Command plugin:event|listen not allowed by ACL'));
    await renderPage();
    fillFolders();
    fireEvent.click(startButton());
    await answer({ total_files: 1, converted: 1 });
    expect(screen.getByText('変換済み: 1')).toBeTruthy();
  });
});

describe('start-up and take-down', () => {
  it('asks for the version, sends the usage record and subscribes to progress once', async () => {
    await renderPage();
    expect(fake.trace).toEqual(['invoke plugin:app|version', 'invoke plugin:event|listen']);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][1].body).toBe('{"type":"open_tosukaya","source":"open_1.2.0"}');
  });

  it('unsubscribes only after the listen answer, registry first, and sends no record', async () => {
    const listenAnswer = deferred<unknown>();
    const version = deferred<unknown>();
    fake.answer('plugin:event|listen', () => listenAnswer.promise);
    fake.answer('plugin:app|version', () => version.promise);
    const view = render(<App />);
    view.unmount();
    await act(async () => version.resolve('1.2.0'));
    expect(fake.callsOf('plugin:event|unlisten')).toEqual([]);

    await act(async () => listenAnswer.resolve(9));
    const handler = fake.callsOf('plugin:event|listen')[0].handler as number;
    expect(fake.trace.slice(-2)).toEqual([`unregister ${handler}`, 'invoke plugin:event|unlisten']);
    expect(fake.callsOf('plugin:event|unlisten')).toEqual([{ event: 'conversion-progress', eventId: 9 }]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('aborts a usage record still on its way', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    fetchMock.mockImplementation(
      (_url: unknown, init: RequestInit) =>
        new Promise((_resolve, reject) => {
          init.signal!.addEventListener('abort', () => reject(init.signal!.reason));
        }),
    );
    const view = await renderPage();
    const signal: AbortSignal = fetchMock.mock.calls[0][1].signal;
    expect(signal.aborted).toBe(false);
    view.unmount();
    expect(signal.aborted).toBe(true);
    await act(async () => {});
    expect(consoleError).toHaveBeenCalledWith('Failed to send startup log', signal.reason);
  });
});
