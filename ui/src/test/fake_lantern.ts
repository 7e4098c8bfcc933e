// A stand-in for the shell's injected page API that records what the page asks of it.
import type { LanternApi } from '../bridge';

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeLantern implements LanternApi {
  // Every invoke and unregisterCallback, in the order the page made them.
  readonly trace: string[] = [];
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  readonly callbacks = new Map<number, { fn: (arg: unknown) => void; once: boolean | undefined }>();
  private nextCallbackId = 100;
  private readonly answers = new Map<string, Answer>([
    ['plugin:app|version', async () => '1.2.0'],
    ['plugin:event|listen', async () => 7],
    ['plugin:event|unlisten', async () => null],
    ['plugin:dialog|open', async () => null],
  ]);

  answer(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  invoke(cmd: string, args?: object): Promise<unknown> {
    const record = (args ?? {}) as Record<string, unknown>;
    this.trace.push(`invoke ${cmd}`);
    this.calls.push({ cmd, args: record });
    const answer = this.answers.get(cmd);
    return answer ? answer(record) : Promise.reject(`no answer for ${cmd}`);
  }

  transformCallback(fn: (arg: unknown) => void, once?: boolean): number {
    const id = this.nextCallbackId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.trace.push(`unregister ${id}`);
    this.callbacks.delete(id);
  }

  callsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  // Delivers an event the way the shell does: to every callback named by a listen call.
  emit(event: string, payload: unknown, listenerId = 7): number {
    let delivered = 0;
    for (const args of this.callsOf('plugin:event|listen')) {
      const callback = this.callbacks.get(args.handler as number);
      if (args.event === event && callback) {
        callback.fn({ event, id: listenerId, payload });
        delivered++;
      }
    }
    return delivered;
  }

  install(): this {
    window.__LANTERN__ = this;
    return this;
  }
}
