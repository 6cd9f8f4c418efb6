// A page-side host for tests: records every invocation, answers through a scripted responder and keeps
// callbacks and event listeners the way the desktop shell does, so tests can emit events to the page.
// As in the shell, the page side files a listener under whatever "plugin:event|listen" answered.
import { HOST_INTERNALS_KEY, type HostEvent, type HostInternals } from '../bridge/host';

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
  options: unknown;
}

/** Answers one invocation: return a value to resolve, throw a string to reject. */
export type Responder = (cmd: string, args: Record<string, unknown>) => unknown;

interface Listener {
  event: string;
  handlerId: number;
}

export class FakeHost {
  readonly invocations: Invocation[] = [];
  /** Page-side listener drops, in the order the page made them. */
  readonly unregistered: { event: string; eventId: unknown }[] = [];
  // Page side: callback id -> callback; event name and answered id -> callback id.
  private readonly callbacks = new Map<number, { fn: (event: HostEvent) => void; once: boolean }>();
  private readonly pageListeners = new Map<string, number>();
  // Host side: event id -> listener.
  private readonly listeners = new Map<number, Listener>();
  private nextId = 1;

  constructor(public responder: Responder = () => null) {}

  readonly internals: HostInternals = {
    invoke: (cmd, args, options) => {
      this.invocations.push({ cmd, args, options });
      return new Promise((resolve, reject) => {
        try {
          const answer = this.hostAnswer(cmd, args);
          if (cmd === 'plugin:event|listen') this.pageListeners.set(listenerKey(args.event, answer), args.handler as number);
          resolve(answer as never);
        } catch (failure) {
          // As in the shell, a refused listen drops the callback it named.
          if (cmd === 'plugin:event|listen') this.callbacks.delete(args.handler as number);
          reject(failure);
        }
      });
    },
    transformCallback: (fn, once) => {
      const id = this.nextId++;
      this.callbacks.set(id, { fn, once });
      return id;
    },
    events: {
      unregisterListener: (event, eventId) => {
        this.unregistered.push({ event, eventId });
        const key = listenerKey(event, eventId);
        const callbackId = this.pageListeners.get(key);
        this.pageListeners.delete(key);
        if (callbackId !== undefined) this.callbacks.delete(callbackId);
      },
    },
  };

  install(): this {
    (globalThis as Record<string, unknown>)[HOST_INTERNALS_KEY] = this.internals;
    return this;
  }

  static uninstall(): void {
    delete (globalThis as Record<string, unknown>)[HOST_INTERNALS_KEY];
  }

  /** Names of the commands invoked so far, in order. */
  commands(): string[] {
    return this.invocations.map((i) => i.cmd);
  }

  /** Calls every page handler listening for `event`, as the host does when it emits. */
  emit(event: string, payload: unknown): number {
    let delivered = 0;
    for (const [eventId, listener] of this.listeners) {
      if (listener.event !== event) continue;
      const callback = this.callbacks.get(listener.handlerId);
      if (!callback) continue;
      if (callback.once) this.callbacks.delete(listener.handlerId);
      callback.fn({ event, id: eventId, payload });
      delivered++;
    }
    return delivered;
  }

  /** Listeners the host side holds. */
  listenerCount(): number {
    return this.listeners.size;
  }

  /** Page functions the page side holds, which the host could still call. */
  callbackCount(): number {
    return this.callbacks.size;
  }

  /** The host's answer to one invocation, the event plugin's included; a test may replace it. */
  hostAnswer(cmd: string, args: Record<string, unknown>): unknown {
    if (cmd === 'plugin:event|listen') {
      const eventId = this.nextId++;
      this.listeners.set(eventId, { event: args.event as string, handlerId: args.handler as number });
      return eventId;
    }
    if (cmd === 'plugin:event|unlisten') {
      this.listeners.delete(args.eventId as number);
      return null;
    }
    return this.responder(cmd, args);
  }
}

const listenerKey = (event: unknown, eventId: unknown): string => `${String(event)}\u0000${String(eventId)}`;
