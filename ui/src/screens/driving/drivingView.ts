// What the driving page derives from the statistics on every render. Pure: no React, no host calls.
import { formatAlternatives } from '../../app/i18n/formats';
import { GameCatalogue, type Game } from '../../games/catalogue';
import { localMidnight } from '../../games/days';
import { dailySeries, recentSessions, type DrivingStats, type SessionEntry } from '../../games/statistics';

const DAY_MS = 24 * 60 * 60 * 1000;

/** Catalogue games with at least one session, most time first; ties keep catalogue order. */
export function playedGames(stats: DrivingStats): Game[] {
  const seconds = (game: Game) => stats.games[game.id]?.seconds ?? 0;
  return GameCatalogue.filter((game) => (stats.games[game.id]?.sessions ?? 0) > 0).sort(
    (a, b) => seconds(b) - seconds(a),
  );
}

/** The catalogue games not yet played, in catalogue order. */
export function otherGames(stats: DrivingStats): Game[] {
  return GameCatalogue.filter((game) => !((stats.games[game.id]?.sessions ?? 0) > 0));
}

export function searchGames(games: readonly Game[], search: string): Game[] {
  const wanted = search.trim().toLowerCase();
  return games.filter((game) => game.name.toLowerCase().includes(wanted));
}

/** Names of the games that report car and track, as alternatives: driving in any one of them will do. */
export function telemetryGamesText(locale: string): string {
  return formatAlternatives(
    locale,
    GameCatalogue.filter((game) => game.telemetry !== undefined).map((game) => game.name),
  );
}

/** Recent sessions without the running session's own entry, at most 8. */
export function recentList(stats: DrivingStats, runningStartedAt: number | null): SessionEntry[] {
  const running = runningStartedAt === null ? null : new Date(runningStartedAt).toISOString();
  return recentSessions(stats, 9)
    .filter((entry) => entry.startedAt !== running)
    .slice(0, 8);
}

export interface ActivityView {
  days: { day: Date; seconds: number }[];
  largest: number;
  busiest: { day: Date; seconds: number } | null;
}

export function activityView(stats: DrivingStats, now: number): ActivityView {
  const days = dailySeries(stats, 14, now);
  const largest = Math.max(0, ...days.map((entry) => entry.seconds));
  const busiest = largest > 0 ? (days.find((entry) => entry.seconds === largest) ?? null) : null;
  return { days, largest, busiest };
}

/** Whole calendar days from now to the time: 0 today, -1 yesterday. */
export function daysFromNow(time: Date | number, now: number): number {
  return Math.round((localMidnight(time).getTime() - localMidnight(now).getTime()) / DAY_MS);
}

export function relativeDay(time: Date | number | string, now: number, locale: string): string {
  const date = typeof time === 'string' ? new Date(time) : time;
  return new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(daysFromNow(date, now), 'day');
}

/** A bar's height in percent of the largest value, never below the stub. */
export function barPercent(value: number, largest: number, least = 4): number {
  if (largest <= 0) return least;
  return Math.max(least, (value / largest) * 100);
}

export const gearLabel = (gear: number): string => (gear === 8 ? 'R' : String(gear));
