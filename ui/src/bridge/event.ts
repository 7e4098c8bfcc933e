// Subscriptions to backend events, with the page's own registry of live listeners.
import { invoke, lantern } from './core';

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

// event name -> listener id -> callback id; a listener leaves it before the shell is told.
const listeners = new Map<string, Map<number, number>>();

function forget(event: string, eventId: number): void {
  const ofEvent = listeners.get(event);
  const callbackId = ofEvent?.get(eventId);
  if (ofEvent === undefined || callbackId === undefined) return;
  ofEvent.delete(eventId);
  if (ofEvent.size === 0) listeners.delete(event);
  lantern().unregisterCallback(callbackId);
}

export async function listen<T>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<UnlistenFn> {
  const api = lantern();
  let eventId: number | undefined;
  const callbackId = api.transformCallback((arg) => {
    const message = arg as EventMessage<T>;
    // A listener left behind by an earlier load of the page can name the same callback id.
    if (eventId !== undefined && message.id !== eventId) return;
    handler(message);
  }, false);
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (error) {
    api.unregisterCallback(callbackId);
    throw error;
  }
  let ofEvent = listeners.get(event);
  if (!ofEvent) {
    ofEvent = new Map();
    listeners.set(event, ofEvent);
  }
  const id = eventId;
  ofEvent.set(id, callbackId);
  return async () => {
    forget(event, id);
    await invoke<unknown>('plugin:event|unlisten', { event, eventId: id });
  };
}
