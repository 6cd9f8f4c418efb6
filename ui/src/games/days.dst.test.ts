// Calendar-day arithmetic in a zone with daylight-saving time: a day there is 23 or 25 hours long
// twice a year, so stepping by 24 hours would count a day twice or skip one.
import { afterAll, describe, expect, it } from 'vitest';
import { dayKey, localMidnight } from './days';
import { demoStats } from './demo';
import { addDaySeconds, dailySeries, dayStreak, emptyStats, weekTotals, type DrivingStats } from './statistics';

const zoneBefore = process.env.TZ;
process.env.TZ = 'Europe/Berlin';
afterAll(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

// Berlin moves its clocks on 2026-03-29 (forward) and 2026-10-25 (back).
const afterSpring = new Date(2026, 2, 30, 12);
const afterAutumn = new Date(2026, 9, 26, 12);

function withDays(keys: string[], seconds = 60): DrivingStats {
  return { ...emptyStats(), days: Object.fromEntries(keys.map((key) => [key, seconds])) };
}

describe('calendar days across daylight-saving changes', () => {
  it('runs in a zone that changes its offset', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).not.toBe(new Date(2026, 6, 15).getTimezoneOffset());
  });

  it.each([
    ['spring', afterSpring, '2026-03-17', '2026-03-30'],
    ['autumn', afterAutumn, '2026-10-13', '2026-10-26'],
  ])('the 14-day series after the %s change holds 14 consecutive local midnights', (_season, today, first, last) => {
    const series = dailySeries(emptyStats(), 14, today);
    const keys = series.map((entry) => dayKey(entry.day));
    expect(new Set(keys).size).toBe(14);
    expect(keys[0]).toBe(first);
    expect(keys[13]).toBe(last);
    for (const entry of series) expect([entry.day.getHours(), entry.day.getMinutes()]).toEqual([0, 0]);
  });

  it('counts each day once in the weeks and the streak across the change', () => {
    const days = ['2026-03-24', '2026-03-25', '2026-03-26', '2026-03-27', '2026-03-28', '2026-03-29', '2026-03-30'];
    const stats = withDays(days);
    expect(weekTotals(stats, afterSpring)).toEqual({ thisWeek: 7 * 60, lastWeek: 0 });
    expect(dayStreak(stats, afterSpring)).toBe(7);
    expect(dayStreak(withDays(['2026-10-24', '2026-10-25', '2026-10-26']), afterAutumn)).toBe(3);
    expect(dayStreak(withDays(['2026-03-28', '2026-03-29']), afterSpring)).toBe(2);
  });

  it('steps back exactly 400 calendar days for the window', () => {
    // Just after midnight on the day after the change: 400 days before is 2025-02-23.
    const time = new Date(2026, 2, 30, 0, 30);
    expect(dayKey(localMidnight(time, -400))).toBe('2025-02-23');
    const days = addDaySeconds({ '2025-02-22': 1, '2025-02-23': 2 }, 5, time);
    expect({ ...days }).toEqual({ '2025-02-23': 2, '2026-03-30': 5 });
  });

  it('puts every demo session at 20:00 on its own day', () => {
    const stats = demoStats(afterSpring);
    for (const entry of stats.history!) expect(new Date(entry.startedAt).getHours()).toBe(20);
    expect(stats.history!.map((entry) => dayKey(new Date(entry.startedAt)))).toEqual([
      '2026-03-17', '2026-03-18', '2026-03-21', '2026-03-22', '2026-03-24', '2026-03-27', '2026-03-28', '2026-03-29',
    ]);
    expect(dailySeries(stats, 14, afterSpring).filter((entry) => entry.seconds > 0)).toHaveLength(8);
  });
});
