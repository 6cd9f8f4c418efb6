// Driving statistics: per-game totals, the latest sessions and seconds per calendar day, kept in local
// storage. Pure functions over one plain record; every update returns a new record.
//
// Maps keyed by names from games or users (car and track names, game ids) are null-prototype objects,
// so "__proto__" or "constructor" are ordinary names.
import { STATS_KEY } from '../lib/storageKeys';
import { dayKey, localMidnight } from './days';
import type { DetailsView } from './names';

export type NameMap<T> = Record<string, T>;

export interface GameTotals {
  seconds: number;
  sessions: number;
  shifts: number;
  pulls: number;
  gears: NameMap<number>;
  lastPlayed: string | null;
  longest?: number;
  onTrack?: number;
  cars?: NameMap<number>;
  tracks?: NameMap<number>;
}

export interface SessionEntry {
  game: string;
  startedAt: string;
  seconds: number;
  onTrack: number;
  shifts: number;
  pulls: number;
  car: string | null;
  track: string | null;
}

export interface DrivingStats {
  version: 1;
  games: NameMap<GameTotals>;
  history?: SessionEntry[];
  days?: NameMap<number>;
}

export const DAYS_KEPT = 400;
export const MIN_SHOWN_SECONDS = 60;
export const MAX_POLL_SECONDS = 120;
export const HISTORY_LIMIT = 200;

export function nameMap<T>(entries?: Iterable<readonly [string, T]>): NameMap<T> {
  const map: NameMap<T> = Object.create(null);
  if (entries) for (const [key, value] of entries) map[key] = value;
  return map;
}

const copyMap = <T>(map: NameMap<T> | undefined): NameMap<T> => nameMap(map ? Object.entries(map) : []);

export function emptyStats(): DrivingStats {
  return { version: 1, games: nameMap() };
}

// ---- loading: every record is checked; a malformed one is dropped, the rest kept ----

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
// Past 2^53 adding one second or one shift no longer changes the number: nothing real gets there.
const isAmount = (value: unknown): value is number =>
  typeof value === 'number' && value >= 0 && value <= Number.MAX_SAFE_INTEGER;
const isCount = (value: unknown): value is number => isAmount(value) && Number.isInteger(value);
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === 'string';
// The one form the store writes, which every engine reads alike. Four-digit years only: at the ends of
// the time range a time's local midnight falls outside it, and day arithmetic turns into NaN.
const STORED_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
/** A time as the store writes it; "2026-02-30T…" is not one, as it reads back as another day. */
const isStoredTime = (value: unknown): value is string => {
  if (typeof value !== 'string' || !STORED_TIME.test(value)) return false;
  const time = new Date(value);
  return Number.isFinite(time.getTime()) && time.toISOString() === value;
};
const isStoredTimeOrNull = (value: unknown): value is string | null => value === null || isStoredTime(value);
const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const GEAR_PATTERN = /^[1-8]$/;

/** A day key naming a real calendar day: "2026-02-29" and "2026-13-01" are not. */
function isDayKey(key: string): boolean {
  const match = DAY_PATTERN.exec(key);
  if (!match) return false;
  const [year, month, day] = match.slice(1).map(Number);
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const length = month === 2 ? (leap ? 29 : 28) : [4, 6, 9, 11].includes(month) ? 30 : 31;
  return month >= 1 && month <= 12 && day >= 1 && day <= length;
}

/** The entries of a stored map whose keys and values pass; not a map at all: undefined. */
function checkedMap<T>(
  value: unknown,
  isValue: (value: unknown) => value is T,
  isKey: (key: string) => boolean = () => true,
): NameMap<T> | undefined {
  if (!isObject(value)) return undefined;
  return nameMap(Object.entries(value).filter((e): e is [string, T] => isKey(e[0]) && isValue(e[1])));
}

function checkedTotals(value: unknown): GameTotals | null {
  if (!isObject(value)) return null;
  const { seconds, sessions, shifts, pulls, gears, lastPlayed, longest, onTrack, cars, tracks } = value;
  if (!isAmount(seconds) || !isCount(sessions) || !isCount(shifts) || !isCount(pulls)) return null;
  if (!isStoredTimeOrNull(lastPlayed)) return null;
  const totals: GameTotals = {
    seconds,
    sessions,
    shifts,
    pulls,
    gears: checkedMap(gears, isCount, (key) => GEAR_PATTERN.test(key)) ?? nameMap(),
    lastPlayed,
  };
  if (isAmount(longest)) totals.longest = longest;
  if (isAmount(onTrack)) totals.onTrack = onTrack;
  const carMap = checkedMap(cars, isAmount);
  if (carMap) totals.cars = carMap;
  const trackMap = checkedMap(tracks, isAmount);
  if (trackMap) totals.tracks = trackMap;
  return totals;
}

function checkedEntry(value: unknown): SessionEntry | null {
  if (!isObject(value)) return null;
  const { game, startedAt, seconds, onTrack, shifts, pulls, car, track } = value;
  if (typeof game !== 'string' || !isStoredTime(startedAt)) return null;
  if (!isAmount(seconds) || !isAmount(onTrack) || !isCount(shifts) || !isCount(pulls)) return null;
  if (!isTextOrNull(car) || !isTextOrNull(track)) return null;
  return { game, startedAt, seconds, onTrack, shifts, pulls, car, track };
}

/** A parsed stored value as a store: anything but a version 1 record gives an empty store. */
export function normalizeStats(value: unknown): DrivingStats {
  if (!isObject(value) || value.version !== 1) return emptyStats();
  const stats = emptyStats();
  if (isObject(value.games)) {
    for (const [id, stored] of Object.entries(value.games)) {
      const totals = checkedTotals(stored);
      if (totals) stats.games[id] = totals;
    }
  }
  if (Array.isArray(value.history)) {
    stats.history = value.history.map(checkedEntry).filter((entry) => entry !== null);
  }
  const days = checkedMap(value.days, isAmount, isDayKey);
  if (days) stats.days = days;
  return stats;
}

type ReadableStorage = Pick<Storage, 'getItem'>;
type WritableStorage = Pick<Storage, 'setItem'>;

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredJson(key: string, storage: ReadableStorage | null = defaultStorage()): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

export function writeStoredJson(key: string, value: unknown, storage: WritableStorage | null = defaultStorage()): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable: the values in memory stay in use.
  }
}

export function loadStats(storage?: ReadableStorage | null): DrivingStats {
  return normalizeStats(readStoredJson(STATS_KEY, storage));
}

export function saveStats(stats: DrivingStats, storage?: WritableStorage | null): void {
  writeStoredJson(STATS_KEY, stats, storage);
}

// ---- updates ----

function newTotals(): GameTotals {
  return { seconds: 0, sessions: 0, shifts: 0, pulls: 0, gears: nameMap(), lastPlayed: null };
}

/** A copy of the store with the game's totals (created when missing) passed through `change`. */
function withTotals(stats: DrivingStats, id: string, change: (totals: GameTotals) => GameTotals): DrivingStats {
  const games = copyMap(stats.games);
  games[id] = change(Object.hasOwn(stats.games, id) ? stats.games[id] : newTotals());
  return { ...stats, games };
}

/** A copy of the store whose last history entry, when it is of this game, is passed through `change`. */
function withLastEntry(stats: DrivingStats, id: string, change: (entry: SessionEntry) => SessionEntry): DrivingStats {
  const history = stats.history;
  const last = history?.at(-1);
  if (!history || !last || last.game !== id) return stats;
  return { ...stats, history: [...history.slice(0, -1), change(last)] };
}

function addTo(map: NameMap<number> | undefined, key: string, amount: number): NameMap<number> {
  const copy = copyMap(map);
  copy[key] = (Object.hasOwn(copy, key) ? copy[key] : 0) + amount;
  return copy;
}

export function startSession(stats: DrivingStats, id: string, startedAt: Date | number): DrivingStats {
  const iso = new Date(startedAt).toISOString();
  const next = withTotals(stats, id, (totals) => ({ ...totals, sessions: totals.sessions + 1, lastPlayed: iso }));
  const entry: SessionEntry = { game: id, startedAt: iso, seconds: 0, onTrack: 0, shifts: 0, pulls: 0, car: null, track: null };
  return { ...next, history: [...(stats.history ?? []), entry].slice(-HISTORY_LIMIT) };
}

export function acceptElapsed(seconds: number): number {
  return seconds > 0 && seconds <= MAX_POLL_SECONDS ? seconds : 0;
}

/** Adds seconds to the day of `time`; a day's first seconds also drop days older than the window. */
export function addDaySeconds(days: NameMap<number> | undefined, seconds: number, time: Date | number): NameMap<number> {
  const key = dayKey(time);
  if (days && Object.hasOwn(days, key)) return addTo(days, key, seconds);
  const oldest = dayKey(localMidnight(time, -DAYS_KEPT));
  const kept = nameMap(Object.entries(days ?? {}).filter(([day]) => day >= oldest));
  kept[key] = seconds;
  return kept;
}

export function addDrivingTime(
  stats: DrivingStats,
  id: string,
  seconds: number,
  details?: DetailsView | null,
  time: Date | number = Date.now(),
): DrivingStats {
  const s = Math.max(seconds, 0);
  const driving = details?.driving ?? false;
  const car = details?.car ?? null;
  const track = details?.track ?? null;
  const last = stats.history?.at(-1);
  const sessionSeconds = (last && last.game === id ? last.seconds : 0) + s;

  let next = withTotals(stats, id, (totals) => {
    const updated: GameTotals = {
      ...totals,
      seconds: totals.seconds + s,
      longest: Math.max(totals.longest ?? 0, sessionSeconds),
    };
    if (driving) {
      updated.onTrack = (totals.onTrack ?? 0) + s;
      if (car !== null) updated.cars = addTo(totals.cars, car, s);
      if (track !== null) updated.tracks = addTo(totals.tracks, track, s);
    }
    return updated;
  });
  next = { ...next, days: addDaySeconds(stats.days, s, time) };
  return withLastEntry(next, id, (entry) => ({
    ...entry,
    seconds: sessionSeconds,
    onTrack: driving ? entry.onTrack + s : entry.onTrack,
    car: car ?? entry.car,
    track: track ?? entry.track,
  }));
}

export function addShift(stats: DrivingStats, id: string, gear?: number | null): DrivingStats {
  const next = withTotals(stats, id, (totals) => ({
    ...totals,
    shifts: totals.shifts + 1,
    gears: gear == null ? totals.gears : addTo(totals.gears, String(gear), 1),
  }));
  return withLastEntry(next, id, (entry) => ({ ...entry, shifts: entry.shifts + 1 }));
}

export function addPull(stats: DrivingStats, id: string): DrivingStats {
  const next = withTotals(stats, id, (totals) => ({ ...totals, pulls: totals.pulls + 1 }));
  return withLastEntry(next, id, (entry) => ({ ...entry, pulls: entry.pulls + 1 }));
}

// ---- views ----

export interface StatsTotals {
  seconds: number;
  sessions: number;
  shifts: number;
  pulls: number;
  onTrack: number;
  longest: number;
  gears: NameMap<number>;
  cars: NameMap<number>;
  tracks: NameMap<number>;
}

function mergeInto(target: NameMap<number>, source: NameMap<number> | undefined): void {
  for (const [key, value] of Object.entries(source ?? {})) target[key] = (Object.hasOwn(target, key) ? target[key] : 0) + value;
}

export function statsTotals(stats: DrivingStats): StatsTotals {
  const sum: StatsTotals = {
    seconds: 0,
    sessions: 0,
    shifts: 0,
    pulls: 0,
    onTrack: 0,
    longest: 0,
    gears: nameMap(),
    cars: nameMap(),
    tracks: nameMap(),
  };
  for (const totals of Object.values(stats.games)) {
    sum.seconds += totals.seconds ?? 0;
    sum.sessions += totals.sessions ?? 0;
    sum.shifts += totals.shifts ?? 0;
    sum.pulls += totals.pulls ?? 0;
    sum.onTrack += totals.onTrack ?? 0;
    sum.longest = Math.max(sum.longest, totals.longest ?? 0);
    mergeInto(sum.gears, totals.gears);
    mergeInto(sum.cars, totals.cars);
    mergeInto(sum.tracks, totals.tracks);
  }
  return sum;
}

/** Sessions of at least a minute, newest first, at most n. */
export function recentSessions(stats: DrivingStats, n: number): SessionEntry[] {
  if (n <= 0) return [];
  return (stats.history ?? [])
    .filter((entry) => entry.seconds >= MIN_SHOWN_SECONDS)
    .slice(-n)
    .reverse();
}

export interface DayTotal {
  /** Local midnight of the day. */
  day: Date;
  seconds: number;
}

function daySeconds(stats: DrivingStats, day: Date): number {
  const key = dayKey(day);
  return stats.days && Object.hasOwn(stats.days, key) ? stats.days[key] : 0;
}

/** The n calendar days ending with today, oldest first. */
export function dailySeries(stats: DrivingStats, n: number, today: Date | number): DayTotal[] {
  return Array.from({ length: Math.max(n, 0) }, (_, i) => {
    const day = localMidnight(today, i - (n - 1));
    return { day, seconds: daySeconds(stats, day) };
  });
}

export function weekTotals(stats: DrivingStats, today: Date | number): { thisWeek: number; lastWeek: number } {
  const series = dailySeries(stats, 14, today).map((entry) => entry.seconds);
  const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
  return { thisWeek: sum(series.slice(7)), lastWeek: sum(series.slice(0, 7)) };
}

/** Consecutive days of at least a minute, counted back from today, or from yesterday when today has less. */
export function dayStreak(stats: DrivingStats, today: Date | number): number {
  const counts = (offset: number) => daySeconds(stats, localMidnight(today, offset)) >= MIN_SHOWN_SECONDS;
  let offset = counts(0) ? 0 : -1;
  let streak = 0;
  while (counts(offset)) {
    streak++;
    offset--;
  }
  return streak;
}

export function gearUse(gears: NameMap<number>): { gear: number; count: number }[] {
  return Object.entries(gears)
    .filter(([, count]) => count > 0)
    .map(([gear, count]) => ({ gear: Number(gear), count }))
    .sort((a, b) => b.count - a.count || a.gear - b.gear);
}

export function topByTime(times: NameMap<number>, n: number): { name: string; seconds: number }[] {
  return Object.entries(times)
    .filter(([, seconds]) => seconds >= 1)
    .map(([name, seconds]) => ({ name, seconds }))
    .sort((a, b) => b.seconds - a.seconds || a.name.localeCompare(b.name))
    .slice(0, Math.max(n, 0));
}

/** Counts one pull per rise to `high` or above; the lever must come back to `low` or below first. */
export function pullDetector(high = 0.5, low = 0.2): (value: number) => boolean {
  let raised = false;
  return (value) => {
    if (!raised && value >= high) {
      raised = true;
      return true;
    }
    if (raised && value <= low) raised = false;
    return false;
  };
}

const groupedNumber = new Intl.NumberFormat();

export function formatDuration(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  if (hours > 0) return `${groupedNumber.format(hours)}h ${String(minutes % 60).padStart(2, '0')}m`;
  return `${minutes}m`;
}
