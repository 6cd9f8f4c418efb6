import { act, cleanup, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { Store, useController, type Controller } from './store';

afterEach(cleanup);

describe('Store', () => {
  it('tells every listener of each publish, and no longer after it unsubscribed', () => {
    const store = new Store(1);
    const seen: string[] = [];
    const stopA = store.subscribe(() => seen.push(`a${store.getSnapshot()}`));
    store.subscribe(() => seen.push(`b${store.getSnapshot()}`));
    store.publish(2);
    stopA();
    store.publish(3);
    expect(seen).toEqual(['a2', 'b2', 'b3']);
  });

  it('finishes a round when a listener unsubscribes another during it', () => {
    const store = new Store('x');
    const seen: string[] = [];
    let stopB = (): void => undefined;
    store.subscribe(() => {
      seen.push('a');
      stopB();
    });
    stopB = store.subscribe(() => seen.push('b'));
    store.publish('y');
    store.publish('z');
    expect(seen).toEqual(['a', 'b', 'a']);
  });
});

class Counter implements Controller<number> {
  readonly store = new Store(0);
  readonly lifetime: string[] = [];
  subscribe = this.store.subscribe;
  getSnapshot = this.store.getSnapshot;
  start(): void {
    this.lifetime.push('start');
  }
  stop(): void {
    this.lifetime.push('stop');
  }
}

describe('useController', () => {
  it('creates the controller once, follows its snapshot and stops it on unmount', () => {
    let created = 0;
    const { result, rerender, unmount } = renderHook(() =>
      useController(() => {
        created += 1;
        return new Counter();
      }),
    );
    const controller = result.current[1];
    expect(result.current[0]).toBe(0);
    act(() => controller.store.publish(5));
    rerender();
    expect(result.current).toEqual([5, controller]);
    expect(created).toBe(1);
    unmount();
    expect(controller.lifetime).toEqual(['start', 'stop']);
  });

  it('is running after the strict-mode remount', () => {
    const { result } = renderHook(() => useController(() => new Counter()), { wrapper: StrictMode });
    expect(result.current[1].lifetime.at(-1)).toBe('start');
  });
});
