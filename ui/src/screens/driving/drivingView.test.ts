import { describe, expect, it } from 'vitest';
import { emptyStats, nameMap, type DrivingStats, type GameTotals, type SessionEntry } from '../../games/statistics';
import { activityView, barPercent, daysFromNow, otherGames, playedGames, recentList, searchGames } from './drivingView';
import { dayKey, localTimeOfDay } from '../../games/days';

const NOW = localTimeOfDay(new Date(2026, 5, 17), 0, 15, 30).getTime();

const totals = (seconds: number, sessions: number): GameTotals => ({
  seconds,
  sessions,
  shifts: 0,
  pulls: 0,
  gears: nameMap(),
  lastPlayed: null,
});

const entry = (startedAt: Date, seconds: number): SessionEntry => ({
  game: 'acc',
  startedAt: startedAt.toISOString(),
  seconds,
  onTrack: 0,
  shifts: 0,
  pulls: 0,
  car: null,
  track: null,
});

function statsWith(fields: Partial<DrivingStats>): DrivingStats {
  return { ...emptyStats(), ...fields };
}

describe('games on the driving page', () => {
  const stats = statsWith({
    games: nameMap([
      ['rfactor2', totals(600, 2)],
      ['assetto-corsa', totals(600, 1)],
      ['acc', totals(3600, 4)],
      ['beamng', totals(120, 0)],
    ]),
  });

  it('lists played games by time, ties in catalogue order, and the rest in catalogue order', () => {
    expect(playedGames(stats).map((game) => game.id)).toEqual(['acc', 'assetto-corsa', 'rfactor2']);
    const others = otherGames(stats).map((game) => game.id);
    expect(others).toContain('beamng');
    expect(others).not.toContain('acc');
    expect(others.length + 3).toBe(otherGames(emptyStats()).length);
  });

  it.each([
    ['', 24],
    ['  DIRT ', 3],
    ['corsa', 1],
    ['nothing like it', 0],
  ])('search %j keeps %i other games', (search, count) => {
    expect(searchGames(otherGames(stats), search)).toHaveLength(count);
  });
});

describe('recent sessions', () => {
  const start = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000);
  const history = [
    entry(start(600), 45),
    ...Array.from({ length: 9 }, (_, i) => entry(start(500 - i * 10), 300)),
    entry(start(20), 120),
  ];
  const stats = statsWith({ history });

  it('shows at most 8 sessions of a minute or more, newest first', () => {
    const list = recentList(stats, null);
    expect(list).toHaveLength(8);
    expect(list[0].startedAt).toBe(start(20).toISOString());
    expect(list.every((item) => item.seconds >= 60)).toBe(true);
  });

  it("leaves out the running session's own entry", () => {
    const list = recentList(stats, start(20).getTime());
    expect(list).toHaveLength(8);
    expect(list.map((item) => item.startedAt)).not.toContain(start(20).toISOString());
    expect(list[0].startedAt).toBe(start(420).toISOString());
  });
});

describe('the 14-day activity', () => {
  const day = (offset: number) => dayKey(localTimeOfDay(NOW, offset, 12));

  it.each([
    ['no time at all', [], 0, null],
    ['one busy day', [[-3, 900]], 900, -3],
    ['a tie goes to the earliest day', [[-10, 600], [-2, 600], [0, 120]], 600, -10],
    ['days older than 13 are not shown', [[-14, 5000], [-1, 60]], 60, -1],
  ] as [string, [number, number][], number, number | null][])('%s', (_name, days, largest, busiest) => {
    const view = activityView(statsWith({ days: nameMap(days.map(([offset, seconds]) => [day(offset), seconds])) }), NOW);
    expect(view.days).toHaveLength(14);
    expect(view.largest).toBe(largest);
    expect(view.busiest === null ? null : daysFromNow(view.busiest.day, NOW)).toBe(busiest);
  });

  it.each([
    [0, 100, 4],
    [1, 100, 4],
    [50, 100, 50],
    [100, 100, 100],
    [5, 0, 4],
  ])('a bar of %i of %i is %i %% high', (value, largest, percent) => {
    expect(barPercent(value, largest)).toBe(percent);
  });
});
