import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePageClock } from './DrivingPage';

describe('the page clock', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 5, 17, 12, 0, 0));
  });
  afterEach(() => vi.useRealTimers());

  it('ticks every minute without a session, every second with one, and again every minute after it', () => {
    const start = Date.now();
    const { result, rerender } = renderHook(({ running }) => usePageClock(running), { initialProps: { running: false } });
    act(() => void vi.advanceTimersByTime(59_999));
    expect(result.current).toBe(start);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe(start + 60_000);

    rerender({ running: true });
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current).toBe(start + 61_000);
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current).toBe(start + 62_000);

    rerender({ running: false });
    act(() => void vi.advanceTimersByTime(59_000));
    expect(result.current).toBe(start + 62_000);
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current).toBe(start + 122_000);
  });
});
