// The external store the controllers publish through, and the hook that follows a controller from React.
import { useEffect, useState, useSyncExternalStore } from 'react';

/** One value that listeners follow; every publish replaces it and tells each listener once. */
export class Store<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private snapshot: T) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): T => this.snapshot;

  publish(next: T): void {
    this.snapshot = next;
    // A listener may unsubscribe while being told; the copy keeps the round whole.
    for (const listener of [...this.listeners]) listener();
  }
}

/** True when the patch would change a field of the state (compared as `Object.is` does). */
export function changesState<T extends object>(state: T, patch: Partial<T>): boolean {
  return (Object.keys(patch) as (keyof T)[]).some((key) => !Object.is(patch[key], state[key]));
}

/** What a controller offers the hook: its store's two calls and its lifetime. */
export interface Controller<T> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
  start(): void;
  stop(): void;
}

/**
 * A controller created once for the life of the component, started while the component is mounted,
 * with its latest published snapshot.
 */
export function useController<C extends Controller<unknown>>(create: () => C): [ReturnType<C['getSnapshot']>, C] {
  const [controller] = useState(create);
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return [snapshot as ReturnType<C['getSnapshot']>, controller];
}
