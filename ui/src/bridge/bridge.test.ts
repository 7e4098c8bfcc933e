import { describe, expect, it } from 'vitest';
import { FakeLantern, deferred } from '../test/fake_lantern';
import { getVersion, invoke, listen, open } from '.';

describe('invoke', () => {
  it('passes the call name and argument object and gives the answer', async () => {
    const fake = new FakeLantern().answer('convert_heic_to_jpg', async (args) => ({ echoed: args })).install();
    await expect(invoke('convert_heic_to_jpg', { options: { quality: 5 } })).resolves.toEqual({
      echoed: { options: { quality: 5 } },
    });
    await invoke('plugin:app|version');
    expect(fake.calls.at(-1)).toEqual({ cmd: 'plugin:app|version', args: {} });
  });

  it('rejects with the error text the shell gives', async () => {
    new FakeLantern().answer('convert_heic_to_jpg', () => Promise.reject('入力フォルダが存在しません')).install();
    await expect(invoke('convert_heic_to_jpg', {})).rejects.toBe('入力フォルダが存在しません');
  });

  it('rejects instead of throwing when the shell API is absent', async () => {
    const pending = invoke('plugin:app|version');
    await expect(pending).rejects.toBeTypeOf('string');
  });
});

describe('shell calls', () => {
  it('opens a single-folder picker with the given title', async () => {
    const fake = new FakeLantern().answer('plugin:dialog|open', async () => '/photos').install();
    await expect(open({ directory: true, multiple: false, title: '入力フォルダを選択' })).resolves.toBe('/photos');
    expect(fake.callsOf('plugin:dialog|open')).toEqual([
      { options: { directory: true, multiple: false, title: '入力フォルダを選択' } },
    ]);
  });

  it('asks the app module for the version with an empty argument object', async () => {
    const fake = new FakeLantern().install();
    await expect(getVersion()).resolves.toBe('1.2.0');
    expect(fake.callsOf('plugin:app|version')).toEqual([{}]);
  });
});

describe('listen', () => {
  it('subscribes with a lasting callback and hands each message to the handler', async () => {
    const fake = new FakeLantern().install();
    const seen: unknown[] = [];
    await listen<number>('conversion-progress', (message) => seen.push(message));

    const [args] = fake.callsOf('plugin:event|listen');
    expect(args).toEqual({ event: 'conversion-progress', target: { kind: 'Any' }, handler: expect.any(Number) });
    expect(fake.callbacks.get(args.handler as number)?.once).toBe(false);

    fake.emit('conversion-progress', 1);
    fake.emit('conversion-progress', 2);
    expect(seen).toEqual([
      { event: 'conversion-progress', id: 7, payload: 1 },
      { event: 'conversion-progress', id: 7, payload: 2 },
    ]);
  });

  it('ignores messages addressed to another listener once its own id is known', async () => {
    const listenAnswer = deferred<unknown>();
    const fake = new FakeLantern().answer('plugin:event|listen', () => listenAnswer.promise).install();
    const seen: unknown[] = [];
    const subscribing = listen<string>('conversion-progress', (message) => seen.push(message.payload));

    fake.emit('conversion-progress', 'before the answer', 3);
    listenAnswer.resolve(5);
    await subscribing;
    fake.emit('conversion-progress', 'stale listener', 3);
    fake.emit('conversion-progress', 'own listener', 5);
    expect(seen).toEqual(['before the answer', 'own listener']);
  });

  it('leaves the registry before telling the shell, then stops delivering', async () => {
    const fake = new FakeLantern().answer('plugin:event|listen', async () => 42).install();
    let count = 0;
    const unlisten = await listen('conversion-progress', () => count++);
    const handler = fake.callsOf('plugin:event|listen')[0].handler as number;

    await unlisten();
    expect(fake.trace.slice(-2)).toEqual([`unregister ${handler}`, 'invoke plugin:event|unlisten']);
    expect(fake.callsOf('plugin:event|unlisten')).toEqual([{ event: 'conversion-progress', eventId: 42 }]);
    expect(fake.emit('conversion-progress', 0)).toBe(0);
    expect(count).toBe(0);
  });

  it('drops its callback when the subscription is refused', async () => {
    const fake = new FakeLantern()
      .answer('plugin:event|listen', () => Promise.reject('Command plugin:event|listen not allowed by ACL'))
      .install();
    await expect(listen('conversion-progress', () => {})).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    expect(fake.callbacks.size).toBe(0);
  });
});
