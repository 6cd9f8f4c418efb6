import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useToast } from './toast';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('shows each text at once and clears 4 s after each call, whatever shows then', () => {
  const { result } = renderHook(() => useToast());
  act(() => result.current.notify('first'));
  act(() => vi.advanceTimersByTime(1000));
  act(() => result.current.notify('second'));
  expect(result.current.toast).toBe('second');
  // The first call's timer clears the second text, 3 s after it appeared.
  act(() => vi.advanceTimersByTime(2999));
  expect(result.current.toast).toBe('second');
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.toast).toBeNull();
  act(() => result.current.notify('third'));
  // The second call's timer ends now and clears the third text as well.
  act(() => vi.advanceTimersByTime(1000));
  expect(result.current.toast).toBeNull();
});
