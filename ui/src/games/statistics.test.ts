import { describe, expect, it } from 'vitest';
import { STATS_KEY } from '../lib/storageKeys';
import { memoryStorage } from '../testing/memoryStorage';
import {
  acceptElapsed,
  addDaySeconds,
  addDrivingTime,
  addPull,
  addShift,
  dailySeries,
  dayStreak,
  emptyStats,
  formatDuration,
  gearUse,
  loadStats,
  pullDetector,
  recentSessions,
  saveStats,
  startSession,
  statsTotals,
  topByTime,
  weekTotals,
  type DrivingStats,
} from './statistics';

const at = (text: string) => new Date(text).getTime();
const drive = (car: string | null, track: string | null, driving = true) => ({ car, track, driving });

/** A store as the tracker builds it: one session of `game` with `seconds` driven at `time`. */
function session(stats: DrivingStats, game: string, time: string, seconds: number, car: string | null = null): DrivingStats {
  return addDrivingTime(startSession(stats, game, at(time)), game, seconds, drive(car, null), at(time));
}

describe('loading and saving', () => {
  const good = {
    version: 1,
    games: {
      acc: { seconds: 100, sessions: 1, shifts: 3, pulls: 0, gears: { '3': 2 }, lastPlayed: '2026-03-01T10:00:00.000Z' },
    },
    history: [
      { game: 'acc', startedAt: '2026-03-01T10:00:00.000Z', seconds: 100, onTrack: 80, shifts: 3, pulls: 0, car: 'X', track: null },
    ],
    days: { '2026-03-01': 100 },
  };

  it.each<[string, string | null]>([
    ['absent', null],
    ['empty', ''],
    ['not JSON', '{"version":1,'],
    ['a number', '1'],
    ['an array', '[1]'],
    ['another version', JSON.stringify({ ...good, version: 2 })],
    ['a version as text', JSON.stringify({ ...good, version: '1' })],
  ])('%s gives an empty store', (_name, text) => {
    const storage = memoryStorage(text === null ? {} : { [STATS_KEY]: text });
    expect(loadStats(storage)).toEqual(emptyStats());
  });

  it('reads a good store back as written', () => {
    const storage = memoryStorage({ [STATS_KEY]: JSON.stringify(good) });
    const loaded = loadStats(storage);
    expect(JSON.parse(JSON.stringify(loaded))).toEqual(good);
    saveStats(loaded, storage);
    expect(JSON.parse(storage.items.get(STATS_KEY)!)).toEqual(good);
  });

  it('drops only the malformed records and keeps every good one through the next write', () => {
    const stored = {
      version: 1,
      games: {
        acc: good.games.acc,
        broken: { ...good.games.acc, seconds: 'many' },
        nogears: { ...good.games.acc, gears: 'none', cars: { Good: 5, Bad: 'x', Neg: -1 }, tracks: [1] },
        noshifts: { ...good.games.acc, shifts: 1.5 },
        notanobject: 7,
      },
      history: [good.history[0], { ...good.history[0], car: 5 }, null, { ...good.history[0], game: 'ams' }],
      days: { '2026-03-01': 100, '2026-03-02': 'x', yesterday: 5, '2026-03-03': 30 },
    };
    const storage = memoryStorage({ [STATS_KEY]: JSON.stringify(stored) });
    const loaded = loadStats(storage);
    expect(Object.keys(loaded.games)).toEqual(['acc', 'nogears']);
    expect(loaded.games.nogears.gears).toEqual({});
    expect({ ...loaded.games.nogears.cars }).toEqual({ Good: 5 });
    expect(loaded.games.nogears.tracks).toBeUndefined();
    expect(loaded.history!.map((entry) => entry.game)).toEqual(['acc', 'ams']);
    expect({ ...loaded.days }).toEqual({ '2026-03-01': 100, '2026-03-03': 30 });

    // The tracker works on it and its first write keeps what was good.
    const next = addShift(loaded, 'acc', 4);
    saveStats(next, storage);
    const written = JSON.parse(storage.items.get(STATS_KEY)!);
    expect(written.games.acc).toEqual({ ...good.games.acc, shifts: 4, gears: { '3': 2, '4': 1 } });
    expect(written.history).toHaveLength(2);
    expect(written.days).toEqual({ '2026-03-01': 100, '2026-03-03': 30 });
  });

  describe('drops values of the right type that no reader can use, and keeps the rest', () => {
    // JSON has no infinities, but a stored number such as 1e999 parses as one.
    const storedText = (value: unknown) =>
      JSON.stringify(value, (_key, v: unknown) => (v === Infinity ? '<inf>' : v)).replaceAll('"<inf>"', '1e999');
    const load = (value: unknown) => loadStats(memoryStorage({ [STATS_KEY]: storedText(value) }));

    it.each<[string, Record<string, unknown>]>([
      ['lastPlayed not a date', { lastPlayed: 'not a date' }],
      ['lastPlayed on a day that does not exist', { lastPlayed: '2026-02-30T10:00:00.000Z' }],
      ['lastPlayed in a form the store never writes', { lastPlayed: 'March 1, 2026 10:00' }],
      ['lastPlayed empty', { lastPlayed: '' }],
      ['lastPlayed at the first moment a date can hold', { lastPlayed: '-271821-04-20T00:00:00.000Z' }],
      ['lastPlayed at the last moment a date can hold', { lastPlayed: '+275760-09-13T00:00:00.000Z' }],
      ['infinite seconds', { seconds: Infinity }],
      ['negative seconds', { seconds: -5 }],
      ['absurd seconds', { seconds: 1e300 }],
      ['negative sessions', { sessions: -1 }],
      ['absurd sessions', { sessions: 2 ** 60 }],
      ['infinite shifts', { shifts: Infinity }],
      ['pulls past counting', { pulls: 2 ** 53 }],
    ])('a game whose %s', (_name, change) => {
      const loaded = load({ ...good, games: { acc: good.games.acc, bad: { ...good.games.acc, ...change } } });
      expect(Object.keys(loaded.games)).toEqual(['acc']);
      expect(loaded.history).toHaveLength(1);
    });

    it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
      ['an infinite or negative gear count', { gears: { '3': 2, '4': Infinity, '5': -1 } }, { gears: { '3': 2 } }],
      ['absurd car and track times', { cars: { A: 10, B: 1e300 }, tracks: { T: Infinity } }, { cars: { A: 10 }, tracks: {} }],
      ['an infinite longest session and negative time on track', { longest: Infinity, onTrack: -1 }, {}],
    ])('a game with %s keeps its good parts', (_name, change, kept) => {
      const loaded = load({ ...good, games: { acc: { ...good.games.acc, ...change } } });
      expect(JSON.parse(JSON.stringify(loaded.games.acc))).toEqual({ ...good.games.acc, ...kept });
    });

    it.each<[string, Record<string, unknown>]>([
      ['startedAt not a date', { startedAt: 'not a date' }],
      ['startedAt on a day that does not exist', { startedAt: '2026-04-31T08:00:00.000Z' }],
      ['startedAt empty', { startedAt: '' }],
      ['startedAt at the first moment a date can hold', { startedAt: '-271821-04-20T00:00:00.000Z' }],
      ['infinite seconds', { seconds: Infinity }],
      ['negative time on track', { onTrack: -0.5 }],
      ['absurd shifts', { shifts: 1e300 }],
      ['infinite pulls', { pulls: Infinity }],
    ])('a history entry whose %s', (_name, change) => {
      const other = { ...good.history[0], startedAt: '2026-03-02T10:00:00.000Z' };
      const loaded = load({ ...good, history: [good.history[0], { ...good.history[0], ...change }, other] });
      expect(loaded.history!.map((entry) => entry.startedAt)).toEqual([good.history[0].startedAt, other.startedAt]);
      expect(Object.keys(loaded.games)).toEqual(['acc']);
    });

    it('a day that is not on the calendar, or whose total is unusable', () => {
      const days = {
        '2026-03-01': 100,
        '2024-02-29': 60,
        '2026-02-29': 5,
        '2026-02-30': 5,
        '2026-04-31': 5,
        '2026-13-01': 5,
        '2026-00-10': 5,
        '2026-03-00': 5,
        '2026-03-02': Infinity,
        '2026-03-03': -1,
        '2026-03-04': 1e300,
      };
      expect({ ...load({ ...good, days }).days }).toEqual({ '2026-03-01': 100, '2024-02-29': 60 });
    });
  });

  it('keeps history and days when the games map itself is malformed', () => {
    const storage = memoryStorage({ [STATS_KEY]: JSON.stringify({ ...good, games: [] }) });
    const loaded = loadStats(storage);
    expect(loaded.games).toEqual({});
    expect(loaded.history).toHaveLength(1);
    expect({ ...loaded.days }).toEqual(good.days);
  });

  it('ignores storage that fails', () => {
    const failing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(loadStats(failing)).toEqual(emptyStats());
    expect(() => saveStats(emptyStats(), failing)).not.toThrow();
  });

  it('treats hostile car, track and game names as ordinary names', () => {
    const storage = memoryStorage();
    let stats = startSession(emptyStats(), '__proto__', at('2026-03-01T10:00:00Z'));
    for (let i = 0; i < 2; i++) {
      stats = addDrivingTime(stats, '__proto__', 30, drive('__proto__', 'constructor'), at('2026-03-01T10:00:00Z'));
      stats = addDrivingTime(stats, '__proto__', 5, drive('hasOwnProperty', 'toString'), at('2026-03-01T10:00:00Z'));
    }
    stats = addShift(stats, '__proto__', 2);
    saveStats(stats, storage);
    const loaded = loadStats(storage);
    const totals = loaded.games['__proto__'];
    expect(totals.seconds).toBe(70);
    expect(totals.shifts).toBe(1);
    expect({ ...totals.cars }).toEqual({ ['__proto__']: 60, hasOwnProperty: 10 });
    expect({ ...totals.tracks }).toEqual({ constructor: 60, toString: 10 });
    expect(loaded.history![0]).toMatchObject({ game: '__proto__', car: 'hasOwnProperty', track: 'toString' });
    const sum = statsTotals(loaded);
    expect(topByTime(sum.cars, 5)).toEqual([
      { name: '__proto__', seconds: 60 },
      { name: 'hasOwnProperty', seconds: 10 },
    ]);
    expect(topByTime(sum.tracks, 5).map((entry) => entry.name)).toEqual(['constructor', 'toString']);
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
  });
});

describe('updates', () => {
  it('leaves its argument unchanged', () => {
    const before = session(emptyStats(), 'acc', '2026-03-01T10:00:00Z', 30, 'X');
    const frozen = JSON.stringify(before);
    addDrivingTime(before, 'acc', 30, drive('Y', 'Z'), at('2026-03-02T10:00:00Z'));
    addShift(before, 'acc', 3);
    addPull(before, 'acc');
    startSession(before, 'ams', at('2026-03-02T10:00:00Z'));
    expect(JSON.stringify(before)).toBe(frozen);
  });

  it('keeps the last 200 sessions while totals count them all', () => {
    let stats = emptyStats();
    for (let i = 0; i < 201; i++) stats = startSession(stats, 'acc', at('2026-03-01T00:00:00Z') + i * 1000);
    expect(stats.history).toHaveLength(200);
    expect(stats.history![0].startedAt).toBe('2026-03-01T00:00:01.000Z');
    expect(stats.games.acc.sessions).toBe(201);
    expect(stats.games.acc.lastPlayed).toBe('2026-03-01T00:03:20.000Z');
  });

  it.each([
    [150, 0],
    [120, 120],
    [0, 0],
    [-3, 0],
    [0.5, 0.5],
    [Number.NaN, 0],
  ])('acceptElapsed(%s) is %s', (seconds, accepted) => {
    expect(acceptElapsed(seconds)).toBe(accepted);
  });

  it('counts driving time to the game, the session, the car, the track and the day', () => {
    let stats = startSession(emptyStats(), 'acc', at('2026-03-01T10:00:00Z'));
    stats = addDrivingTime(stats, 'acc', 40, drive('BMW M4 GT3', 'Monza'), at('2026-03-01T10:00:40Z'));
    stats = addDrivingTime(stats, 'acc', 20, drive(null, null, false), at('2026-03-01T10:01:00Z'));
    stats = addDrivingTime(stats, 'acc', -5, undefined, at('2026-03-01T10:01:05Z'));
    expect(stats.games.acc).toMatchObject({ seconds: 60, longest: 60, onTrack: 40 });
    expect({ ...stats.games.acc.cars }).toEqual({ 'BMW M4 GT3': 40 });
    expect(stats.history!.at(-1)).toMatchObject({ seconds: 60, onTrack: 40, car: 'BMW M4 GT3', track: 'Monza' });
  });

  it('counts a car while not driving only to the game and the session entry', () => {
    let stats = startSession(emptyStats(), 'ams', at('2026-03-01T10:00:00Z'));
    stats = addDrivingTime(stats, 'ams', 30, drive('Car', 'Track', false), at('2026-03-01T10:00:30Z'));
    expect(stats.games.ams.seconds).toBe(30);
    expect(stats.games.ams.onTrack).toBeUndefined();
    expect(stats.games.ams.cars).toBeUndefined();
    expect(stats.history!.at(-1)).toMatchObject({ car: 'Car', track: 'Track', onTrack: 0 });
  });

  it('changes the last history entry only when it is of the same game', () => {
    let stats = startSession(emptyStats(), 'acc', at('2026-03-01T10:00:00Z'));
    stats = addShift(addPull(stats, 'ams'), 'ams', 2);
    stats = addDrivingTime(stats, 'ams', 30, drive('X', null), at('2026-03-01T10:00:00Z'));
    expect(stats.history!.at(-1)).toMatchObject({ game: 'acc', seconds: 0, shifts: 0, pulls: 0, car: null });
    expect(stats.games.ams).toMatchObject({ shifts: 1, pulls: 1, seconds: 30, longest: 30, sessions: 0 });
    expect({ ...stats.games.ams.gears }).toEqual({ '2': 1 });
  });

  it('counts shifts without a gear in the shifts only', () => {
    let stats = startSession(emptyStats(), 'acc', at('2026-03-01T10:00:00Z'));
    for (let i = 0; i < 10; i++) stats = addShift(stats, 'acc', null);
    expect(stats.games.acc.shifts).toBe(10);
    expect(stats.games.acc.gears).toEqual({});
    expect(stats.history!.at(-1)!.shifts).toBe(10);
  });

  it('creates a day at its first seconds and then prunes days older than 400 days', () => {
    const days = { '2025-01-30': 10, '2025-01-31': 20, '2025-02-01': 30, '2026-03-06': 40 };
    // 400 calendar days before 2026-03-07 is 2025-01-31.
    const created = addDaySeconds(days, 0, new Date(2026, 2, 7, 12));
    expect({ ...created }).toEqual({ '2025-01-31': 20, '2025-02-01': 30, '2026-03-06': 40, '2026-03-07': 0 });
    const updated = addDaySeconds(days, 5, new Date(2026, 2, 6, 12));
    expect({ ...updated }).toEqual({ ...days, '2026-03-06': 45 });
    expect({ ...addDaySeconds(days, 1, new Date(2026, 2, 8, 12)) }).toEqual({ '2025-02-01': 30, '2026-03-06': 40, '2026-03-08': 1 });
  });
});

describe('views', () => {
  const today = new Date(2026, 5, 15, 12);
  const day = (offset: number, hours = 12) => new Date(2026, 5, 15 + offset, hours);
  const withDays = (entries: [number, number][]): DrivingStats => {
    let stats = emptyStats();
    for (const [offset, seconds] of entries) stats = { ...stats, days: addDaySeconds(stats.days, seconds, day(offset)) };
    return stats;
  };

  it('sums totals over games', () => {
    let stats = session(emptyStats(), 'acc', '2026-03-01T10:00:00Z', 100, 'A');
    stats = session(stats, 'ams', '2026-03-02T10:00:00Z', 50, 'A');
    stats = addShift(addShift(addPull(stats, 'ams'), 'ams', 3), 'acc', 3);
    expect(statsTotals(stats)).toMatchObject({ seconds: 150, sessions: 2, shifts: 2, pulls: 1, onTrack: 150, longest: 100 });
    expect({ ...statsTotals(stats).cars }).toEqual({ A: 150 });
    expect({ ...statsTotals(stats).gears }).toEqual({ '3': 2 });
    expect(statsTotals(emptyStats())).toMatchObject({ seconds: 0, sessions: 0, longest: 0, gears: {}, cars: {} });
  });

  it('shows sessions of at least a minute, newest first', () => {
    let stats = session(emptyStats(), 'acc', '2026-03-01T10:00:00Z', 45);
    stats = session(stats, 'ams', '2026-03-02T10:00:00Z', 60);
    stats = session(stats, 'ets2', '2026-03-03T10:00:00Z', 600);
    expect(stats.games.acc.seconds).toBe(45);
    expect(recentSessions(stats, 9).map((entry) => entry.game)).toEqual(['ets2', 'ams']);
    expect(recentSessions(stats, 1).map((entry) => entry.game)).toEqual(['ets2']);
  });

  it('lays out 14 days and the two weeks', () => {
    const stats = withDays([[0, 10], [-6, 20], [-7, 40], [-13, 80], [-14, 160]]);
    const series = dailySeries(stats, 14, today);
    expect(series).toHaveLength(14);
    expect(series[0].day).toEqual(new Date(2026, 5, 2));
    expect(series[13].day).toEqual(new Date(2026, 5, 15));
    expect(series.map((entry) => entry.seconds).filter((s) => s > 0)).toEqual([80, 40, 20, 10]);
    expect(weekTotals(stats, today)).toEqual({ thisWeek: 30, lastWeek: 120 });
  });

  it.each<[string, [number, number][], number]>([
    ['yesterday and the day before', [[-1, 1800], [-2, 1800]], 2],
    ['the same with 59 s today', [[0, 59], [-1, 1800], [-2, 1800]], 2],
    ['the same with 60 s today', [[0, 60], [-1, 1800], [-2, 1800]], 3],
    ['only today', [[0, 60]], 1],
    ['a gap', [[0, 60], [-2, 60]], 1],
    ['only the day before yesterday', [[-2, 600]], 0],
    ['nothing', [], 0],
  ])('streak with %s', (_name, entries, streak) => {
    expect(dayStreak(withDays(entries), today)).toBe(streak);
  });

  it('ranks gears by use, ties by gear', () => {
    expect(gearUse({ '5': 10, '3': 10, '1': 12, '2': 0 })).toEqual([
      { gear: 1, count: 12 },
      { gear: 3, count: 10 },
      { gear: 5, count: 10 },
    ]);
  });

  it('ranks names by time, drops under a second, cuts to n', () => {
    expect(topByTime({ b: 5, a: 5, c: 0.5, d: 9, e: 1, f: 2 }, 4)).toEqual([
      { name: 'd', seconds: 9 },
      { name: 'a', seconds: 5 },
      { name: 'b', seconds: 5 },
      { name: 'f', seconds: 2 },
    ]);
  });

  it('counts one pull per rise past the high mark', () => {
    const detect = pullDetector(0.5, 0.2);
    expect([0.4, 0.6, 0.3, 0.7, 0.1, 0.5].map(detect)).toEqual([false, true, false, false, false, true]);
  });

  it.each([
    [59, '0m'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h 00m'],
    [3900.9, '1h 05m'],
    [45000, '12h 30m'],
    [3600 * 1234, `${(1234).toLocaleString()}h 00m`],
  ])('formatDuration(%s) is %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
