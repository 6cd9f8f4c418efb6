import { useState } from 'react';
import { useTranslation } from '../../app/i18n';
import { findGame } from '../../games/catalogue';
import { formatDuration, recentSessions, weekTotals } from '../../games/statistics';
import type { GameSessionTrackerResult } from '../../games/tracker';
import { GameArt } from '../common/GameArt';
import { Icon } from '../common/Icon';

/** The garage's summary of the user's driving: the running game, else the last week, else a hint. */
export function DrivingCard({ games, open }: { games: Pick<GameSessionTrackerResult, 'session' | 'stats'>; open(): void }) {
  const { t } = useTranslation();
  // The week is the one of the moment the card appeared; rendering stays pure.
  const [now] = useState(Date.now);
  const session = games.session;
  const latest = recentSessions(games.stats, 1)[0];
  const latestGame = latest ? findGame(latest.game) : undefined;
  const artGame = session?.game ?? latestGame;

  return (
    <button type="button" className="driving-card" onClick={open}>
      {artGame && <GameArt key={artGame.id} game={artGame} kind="banner" className="driving-art" />}
      <span className="driving-head">
        <Icon name="flag" />
        {t('nav.driving')}
      </span>
      {session ? (
        <>
          <span className="driving-main">{session.game.name}</span>
          <span className="driving-sub">
            <span className="game-dot" aria-hidden="true" />
            {session.track ?? t('drive.nowPlaying')}
          </span>
        </>
      ) : latest ? (
        <>
          <span className="driving-main">
            {t('home.drivingWeek', { time: formatDuration(weekTotals(games.stats, now).thisWeek) })}
          </span>
          <span className="driving-sub">{latestGame?.name ?? latest.game}</span>
        </>
      ) : (
        <span className="driving-sub">{t('home.drivingEmpty')}</span>
      )}
    </button>
  );
}
