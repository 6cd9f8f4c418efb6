// What the desktop shell injects into every page it hosts, before any page script runs.

/** The event object the host passes to a registered handler; the emitted value is `payload`. */
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface HostEventRegistry {
  /**
   * Drops the page-side listener, and its callback, for an event name and the id "plugin:event|listen"
   * answered: the shell files every listener it was told of under that answer, whatever its shape.
   */
  unregisterListener(event: string, eventId: unknown): void;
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
  var __QUORVEL_INTERNALS__: HostInternals | undefined;
}

// Both look the internals up by their bare name, which this page's own global object answers. `window`
// and `globalThis` answer with the window's current document instead: after a reload, a page that
// still runs would call the next page's internals, and the host, which tells documents apart by their
// internals, could no longer refuse it.

/** The internals object; only meaningful after `isDesktopHost` said yes. Only the bridge's own files call it. */
export function hostInternals(): HostInternals {
  return __QUORVEL_INTERNALS__ as HostInternals;
}

/** True when the page runs inside the desktop host; looked up afresh at every call. */
export function isDesktopHost(): boolean {
  return typeof __QUORVEL_INTERNALS__ !== 'undefined';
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

/** How a typed call fails when the host's answer is not what the command promises; a text, like the host's own failures. */
export const malformedAnswer = (cmd: string, promised: string): string =>
  `The desktop host answered ${cmd} with something other than ${promised}.`;

/**
 * A command whose answer must pass `check`; anything else rejects with `malformedAnswer`, after
 * `refused` has undone what the call left behind.
 */
export async function invokeChecked<T>(
  cmd: string,
  args: Record<string, unknown>,
  promised: string,
  check: (answer: unknown) => answer is T,
  refused?: (answer: unknown) => void,
): Promise<T> {
  const answer = await invokeCommand<unknown>(cmd, args);
  if (!check(answer)) {
    refused?.(answer);
    throw malformedAnswer(cmd, promised);
  }
  return answer;
}

// Checks of the answers' shapes, for the typed calls.
export type Check<T> = (value: unknown) => value is T;

export const isText: Check<string> = (value) => typeof value === 'string';
export const isTextOrNull: Check<string | null> = (value) => value === null || typeof value === 'string';

export const listOf =
  <T>(item: Check<T>): Check<T[]> =>
  (value): value is T[] =>
    Array.isArray(value) && value.every(item);

/** A plain object (never an array) whose fields pass their checks; fields it does not name are let through. */
export const recordOf =
  <T extends object>(fields: { [K in keyof T]-?: Check<T[K]> }): Check<T> =>
  (value): value is T =>
    typeof value === 'object' &&
    value !== null &&
    !Array.isArray(value) &&
    Object.entries(fields).every(([name, check]) => (check as Check<unknown>)((value as Record<string, unknown>)[name]));
