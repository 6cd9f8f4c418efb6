// "Your driving": the running game or the last session, the statistics kept on this computer, and the
// supported games with their setups. Everything comes from the tracker and goes back through it.
import { useEffect, useState, type ReactNode } from 'react';
import type { AutostartPreferenceResult } from '../../app/autostart';
import { useTranslation } from '../../app/i18n';
import { findGame, type Game } from '../../games/catalogue';
import { defaultSetup } from '../../games/setups';
import { dayStreak, formatDuration, gearUse, statsTotals, topByTime, weekTotals } from '../../games/statistics';
import type { GameSession, GameSessionTrackerResult } from '../../games/tracker';
import { GameArt } from '../../games/GameArt';
import { CarSettingsList, LiveCarPanel, SetupSelects } from './CarSetup';
import {
  activityView,
  barPercent,
  gearLabel,
  otherGames,
  playedGames,
  recentList,
  relativeDay,
  searchGames,
  telemetryGamesText,
} from './drivingView';
import './driving.css';

export const SESSION_CLOCK_MS = 1000;
export const IDLE_CLOCK_MS = 60_000;

/** The page's idea of now: every second while a game runs, every minute otherwise. */
export function usePageClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), running ? SESSION_CLOCK_MS : IDLE_CLOCK_MS);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

export interface DrivingPageProps {
  games: GameSessionTrackerResult;
  autostart: Pick<AutostartPreferenceResult, 'enabled' | 'setEnabled'>;
  /** The shifter's engaged gear while it is connected. */
  gear: number | null;
}

export function DrivingPage({ games, autostart, gear }: DrivingPageProps) {
  const { t, locale } = useTranslation();
  const [search, setSearch] = useState('');
  const session = games.session;
  const now = usePageClock(session !== null);
  const stats = games.stats;
  const count = (value: number) => new Intl.NumberFormat(locale).format(value);
  const when = (time: Date | number | string) => relativeDay(time, now, locale);

  const totals = statsTotals(stats);
  const ranking = gearUse(totals.gears);
  const played = playedGames(stats);
  const others = otherGames(stats);
  const shownOthers = searchGames(others, search);
  const topCars = topByTime(totals.cars, 5);
  const topTracks = topByTime(totals.tracks, 5);
  const week = weekTotals(stats, now);
  const activity = activityView(stats, now);
  const streak = dayStreak(stats, now);
  const recent = recentList(stats, session?.startedAt ?? null);
  const latest = recent[0];
  const latestGame = latest ? findGame(latest.game) : undefined;

  const longDay = new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'short' });
  const weekday = new Intl.DateTimeFormat(locale, { weekday: 'long' });
  const narrowDay = new Intl.DateTimeFormat(locale, { weekday: 'narrow' });

  const gameEntry = (game: Game, isPlayed: boolean) => {
    const totalsOf = stats.games[game.id];
    const sessions = totalsOf?.sessions ?? 0;
    const line = !isPlayed
      ? t('drive.suggested', { mode: t(game.style === 'sequential' ? 'drive.profileSequential' : 'drive.profileNormal') })
      : t(sessions === 1 ? 'drive.gameLineOne' : 'drive.gameLine', {
          time: formatDuration(totalsOf?.seconds ?? 0),
          shifts: count(totalsOf?.shifts ?? 0),
          sessions: count(sessions),
        });
    return (
      <li className="game-entry" key={game.id}>
        <div className="game-row">
          <GameArt game={game} kind="thumb" className="game-thumb" />
          <div className="game-text">
            <strong>{game.name}</strong>
            <span>{line}</span>
            {totalsOf?.lastPlayed && <span className="subtle">{t('drive.lastPlayed', { when: when(totalsOf.lastPlayed) })}</span>}
            {isPlayed && (
              <span className="share-bar" style={{ width: `${barPercent(totalsOf?.seconds ?? 0, totals.seconds, 2)}%` }} />
            )}
          </div>
          <SetupSelects
            value={games.setups[game.id] ?? defaultSetup}
            onChange={(partial) => games.setGameSetup(game.id, partial)}
          />
        </div>
        <CarSettingsList game={game} games={games} />
      </li>
    );
  };

  const reset = () => {
    if (window.confirm(t('drive.resetConfirm'))) games.resetStats();
  };

  return (
    <div className="page driving-page">
      {session ? (
        <NowPlaying session={session} now={now} gear={gear} />
      ) : (
        <section className="panel idle-strip">
          {latestGame && <GameArt game={latestGame} kind="thumb" className="idle-thumb" />}
          <div className="idle-text">
            <h2>{t('drive.noGame')}</h2>
            <p className="help">
              {latest
                ? t('drive.lastSession', {
                    game: latestGame?.name ?? latest.game,
                    time: formatDuration(latest.seconds),
                    when: when(latest.startedAt),
                  })
                : t('drive.noGameHelp')}
            </p>
          </div>
          {autostart.enabled === false && (
            <div className="idle-autostart">
              <p className="subtle">{t('drive.autostartHint')}</p>
              <button type="button" className="button secondary" onClick={() => autostart.setEnabled(true)}>
                {t('drive.autostartOn')}
              </button>
            </div>
          )}
        </section>
      )}

      {session && <LiveCarPanel session={session} games={games} />}

      <div className="stat-tiles">
        <Tile label={t('drive.last7')} value={formatDuration(week.thisWeek)}>
          {week.lastWeek > 0 && t('drive.vsPrevious', { time: formatDuration(week.lastWeek) })}
        </Tile>
        <Tile label={t('drive.timeInGame')} value={formatDuration(totals.seconds)}>
          {totals.onTrack > 0 && t('drive.onTrackTotal', { time: formatDuration(totals.onTrack) })}
        </Tile>
        <Tile label={t('drive.sessions')} value={count(totals.sessions)}>
          {totals.sessions > 0 &&
            t('drive.sessionsSub', {
              average: formatDuration(totals.seconds / totals.sessions),
              longest: formatDuration(totals.longest),
            })}
        </Tile>
        <Tile label={t('drive.shifts')} value={count(totals.shifts)}>
          {totals.pulls > 0 && t('drive.pullsSub', { count: count(totals.pulls) })}
        </Tile>
      </div>

      <div className="driving-row activity-row">
        <section className="panel">
          <div className="panel-head">
            <h3>{t('drive.activity')}</h3>
            {streak > 1 && <span className="streak">{t('drive.streak', { count: count(streak) })}</span>}
          </div>
          {activity.largest === 0 ? (
            <p className="help empty-text">{t('drive.activityEmpty')}</p>
          ) : (
            <>
              <div
                className="bars day-bars"
                role="img"
                aria-label={t('drive.chartValue', {
                  label: t('drive.activity'),
                  value: formatDuration(week.thisWeek + week.lastWeek),
                })}
              >
                {activity.days.map(({ day, seconds }) => (
                  <div className="bar-slot" key={day.getTime()} title={t('drive.chartValue', { label: longDay.format(day), value: formatDuration(seconds) })}>
                    <div className="bar-track">
                      {seconds > 0 ? (
                        <span className="bar" style={{ height: `${barPercent(seconds, activity.largest)}%` }} />
                      ) : (
                        <span className="bar flat" />
                      )}
                    </div>
                    <span className="bar-label">{narrowDay.format(day)}</span>
                  </div>
                ))}
              </div>
              {activity.busiest && (
                <p className="subtle chart-note">
                  {t('drive.busiest', {
                    day: weekday.format(activity.busiest.day),
                    time: formatDuration(activity.busiest.seconds),
                  })}
                </p>
              )}
            </>
          )}
        </section>
        <section className="panel">
          <div className="panel-head">
            <h3>{t('drive.gearUse')}</h3>
          </div>
          {ranking.length === 0 ? (
            <p className="help empty-text">{t('drive.gearUseEmpty')}</p>
          ) : (
            <>
              <div className="bars gear-bars">
                {[1, 2, 3, 4, 5, 6, 7, 8].map((gear) => {
                  const used = Object.hasOwn(totals.gears, String(gear)) ? totals.gears[String(gear)] : 0;
                  return (
                    <div className="bar-slot" key={gear} title={t('drive.chartValue', { label: gearLabel(gear), value: count(used) })}>
                      <div className="bar-track">
                        <span className="bar" style={{ height: `${barPercent(used, ranking[0].count)}%` }} />
                      </div>
                      <span className="bar-label">{gearLabel(gear)}</span>
                    </div>
                  );
                })}
              </div>
              <p className="subtle chart-note">{t('drive.favourite', { gear: gearLabel(ranking[0].gear) })}</p>
            </>
          )}
        </section>
      </div>

      <div className="driving-row games-row">
        <section className="panel games-panel">
          <h3>{t('drive.gamesTitle')}</h3>
          <p className="help">{t('drive.gamesHelp')}</p>
          {played.length === 0 ? (
            <p className="help empty-text">{t('drive.noneYet')}</p>
          ) : (
            <ul className="game-list">{played.map((game) => gameEntry(game, true))}</ul>
          )}
          <details className="other-games">
            <summary>{t('drive.otherGames', { count: count(others.length) })}</summary>
            <input
              type="search"
              className="game-search"
              value={search}
              placeholder={t('drive.searchGames')}
              aria-label={t('drive.searchGames')}
              onChange={(event) => setSearch(event.target.value)}
            />
            {shownOthers.length === 0 ? (
              <p className="help empty-text">{t('drive.noMatch')}</p>
            ) : (
              <ul className="game-list">{shownOthers.map((game) => gameEntry(game, false))}</ul>
            )}
          </details>
        </section>
        <div className="side-stack">
          <section className="panel recent-panel">
            <div className="panel-head">
              <h3>{t('drive.recent')}</h3>
            </div>
            {recent.length === 0 ? (
              <p className="help empty-text">{t('drive.recentEmpty')}</p>
            ) : (
              <ul className="recent-list">
                {recent.map((entry) => {
                  const game = findGame(entry.game);
                  const name = game?.name ?? entry.game;
                  const detail = [entry.car, entry.track].filter((part): part is string => Boolean(part)).join(' · ');
                  const sub = detail || when(entry.startedAt);
                  return (
                    <li key={`${entry.game}-${entry.startedAt}`}>
                      {game ? <GameArt game={game} kind="thumb" className="recent-thumb" /> : <span className="recent-thumb" />}
                      <span className="recent-text">
                        <span className="recent-line">
                          <strong title={name}>{name}</strong>
                          <strong>{formatDuration(entry.seconds)}</strong>
                        </span>
                        <span className="recent-line">
                          <span title={sub}>{sub}</span>
                          <span>{detail ? when(entry.startedAt) : t('drive.sessionShifts', { count: count(entry.shifts) })}</span>
                        </span>
                      </span>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
          <section className="panel most-driven">
            <div className="panel-head">
              <h3>{t('drive.mostDriven')}</h3>
            </div>
            {topCars.length === 0 && topTracks.length === 0 ? (
              <p className="help empty-text">{t('drive.mostDrivenEmpty', { games: telemetryGamesText(locale) })}</p>
            ) : (
              <div className="top-lists">
                <TopList title={t('drive.cars')} entries={topCars} />
                <TopList title={t('drive.tracks')} entries={topTracks} />
              </div>
            )}
            <p className="subtle">{t('drive.sharedMemoryHint')}</p>
          </section>
        </div>
      </div>

      <div className="driving-footer">
        <p className="subtle">{t('drive.privacy')}</p>
        <button type="button" className="button secondary" disabled={totals.sessions === 0} onClick={reset}>
          {t('drive.reset')}
        </button>
      </div>
    </div>
  );
}

function Tile({ label, value, children }: { label: string; value: string; children?: ReactNode }) {
  return (
    <section className="panel stat-tile">
      <span className="overline">{label}</span>
      <strong className="tile-value">{value}</strong>
      {children ? <span className="subtle">{children}</span> : null}
    </section>
  );
}

function TopList({ title, entries }: { title: string; entries: { name: string; seconds: number }[] }) {
  return (
    <div className="top-list">
      <h4>{title}</h4>
      {entries.length === 0 ? (
        <p className="subtle">—</p>
      ) : (
        <ol>
          {entries.map((entry) => (
            <li key={entry.name}>
              <span title={entry.name}>{entry.name}</span>
              <span className="subtle">{formatDuration(entry.seconds)}</span>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

function NowPlaying({ session, now, gear }: { session: GameSession; now: number; gear: number | null }) {
  const { t, locale } = useTranslation();
  const count = (value: number) => new Intl.NumberFormat(locale).format(value);
  const telemetry = session.game.telemetry !== undefined;
  const located = session.car !== null || session.track !== null;
  const elapsed = Math.max(0, (now - session.startedAt) / 1000);
  return (
    <section className="now-playing">
      <GameArt key={session.game.id} game={session.game} kind="banner" className="now-banner" />
      <div className="now-shade" />
      <div className="now-body">
        <span className="now-label">{t('drive.nowPlaying')}</span>
        <h2>{session.game.name}</h2>
        {telemetry && located && (
          <span className="now-state">
            <span className={session.driving ? 'state-dot driving' : 'state-dot'} aria-hidden="true" />
            {session.driving ? t('drive.stateDriving') : t('drive.stateMenus')}
          </span>
        )}
        {located ? (
          <dl className="now-place">
            {session.car !== null && (
              <div>
                <dt>{t('drive.car')}</dt>
                <dd>{session.car}</dd>
              </div>
            )}
            {session.track !== null && (
              <div>
                <dt>{t('drive.track')}</dt>
                <dd>{session.track}</dd>
              </div>
            )}
          </dl>
        ) : (
          telemetry && <p className="help">{t('drive.waitingTrack')}</p>
        )}
        <div className="now-figures">
          <Figure value={formatDuration(elapsed)} label={t('drive.thisSession')} seconds={elapsed} />
          {telemetry && <Figure value={formatDuration(session.onTrackSeconds)} label={t('drive.onTrackFigure')} />}
          <Figure value={count(session.shifts)} label={t('drive.shifts')} />
          <Figure value={count(session.pulls)} label={t('drive.pulls')} />
        </div>
      </div>
      {gear !== null && (
        <div className="gear-box">
          <strong>{gear <= 0 ? 'N' : gearLabel(gear)}</strong>
          <span>{t('drive.gearNow')}</span>
        </div>
      )}
    </section>
  );
}

function Figure({ value, label, seconds }: { value: string; label: string; seconds?: number }) {
  return (
    <div className="figure">
      {seconds === undefined ? <strong>{value}</strong> : <time dateTime={`PT${Math.floor(seconds)}S`}>{value}</time>}
      <span>{label}</span>
    </div>
  );
}
