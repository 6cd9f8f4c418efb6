// A game's artwork: tries its addresses in order and falls back to the monogram (thumbnail) or to
// nothing (banner) when none loads.
import { useState } from 'react';
import { artMonogram, gameArtUrls, type Game, type GameArtKind } from './catalogue';
import './gameArt.css';

export interface GameArtProps {
  game: Game;
  kind?: GameArtKind;
  className?: string;
}

export function GameArt({ game, kind = 'thumb', className = '' }: GameArtProps) {
  const [attempt, setAttempt] = useState({ key: '', index: 0 });
  const candidates = gameArtUrls(game, kind);
  // Another game or kind starts again at its first address.
  const key = `${game.id}|${kind}`;
  const index = attempt.key === key ? attempt.index : 0;
  const source = candidates[index];

  if (source !== undefined) {
    const focused = kind === 'banner' && game.bannerFocus !== undefined;
    const classes = ['game-art', className, focused ? 'banner-focus' : ''].filter(Boolean).join(' ');
    return (
      <img
        className={classes}
        src={source}
        alt=""
        loading="lazy"
        referrerPolicy="no-referrer"
        style={focused ? { objectPosition: `${game.bannerFocus}% center` } : undefined}
        onError={() => setAttempt({ key, index: index + 1 })}
      />
    );
  }
  if (kind === 'banner') return null;
  const classes = ['game-art', 'game-monogram', className].filter(Boolean).join(' ');
  return (
    <span className={classes} aria-hidden="true">
      {artMonogram(game.name)}
    </span>
  );
}
