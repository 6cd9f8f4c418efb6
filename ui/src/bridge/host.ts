// What the desktop shell injects into every page it hosts, before any page script runs.

/** The event object the host passes to a registered handler; the emitted value is `payload`. */
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface HostEventRegistry {
  /** Drops the page-side listener for an event name and the id "plugin:event|listen" returned. */
  unregisterListener(event: string, eventId: number): void;
}

export interface HostInternals {
  /** Resolves with the command's JSON result; rejects with its failure message string. */
  invoke(cmd: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
  /** Registers a page function the host may call; `once` drops it after its first call. */
  transformCallback(fn: (event: HostEvent) => void, once: boolean): number;
  events: HostEventRegistry;
}

export const HOST_INTERNALS_KEY = '__QUORVEL_INTERNALS__';

declare global {
  interface Window {
    __QUORVEL_INTERNALS__?: HostInternals;
  }
}

/** The internals object; only meaningful after `isDesktopHost` said yes. */
export function hostInternals(): HostInternals {
  return (globalThis as unknown as Record<string, HostInternals>)[HOST_INTERNALS_KEY];
}

/** True when the page runs inside the desktop host; looked up afresh at every call. */
export function isDesktopHost(): boolean {
  return HOST_INTERNALS_KEY in globalThis;
}

/**
 * Hands a command to the host unguarded. Only the bridge's own files call it: each command family has
 * its typed calls beside it, which check `isDesktopHost` and the answer's shape.
 */
export async function invokeCommand<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  return (await hostInternals().invoke(cmd, args, options)) as T;
}
