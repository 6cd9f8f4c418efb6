import { useState } from 'react';
import { artMonogram, gameArtUrls, type Game, type GameArtKind } from '../../games/catalogue';

/** A game's store artwork: each candidate in turn, then the monogram (thumbnail) or nothing (banner). */
export function GameArt({ game, kind = 'thumb', className = '' }: { game: Game; kind?: GameArtKind; className?: string }) {
  const [index, setIndex] = useState(0);
  const candidates = gameArtUrls(game, kind);
  const classes = (extra: string) => ['game-art', className, extra].filter(Boolean).join(' ');
  if (index < candidates.length) {
    const focus = kind === 'banner' && game.bannerFocus !== undefined;
    return (
      <img
        key={candidates[index]}
        className={classes(focus ? 'banner-focus' : '')}
        src={candidates[index]}
        alt=""
        loading="lazy"
        referrerPolicy="no-referrer"
        style={focus ? { objectPosition: `${game.bannerFocus}% center` } : undefined}
        onError={() => setIndex((current) => current + 1)}
      />
    );
  }
  if (kind === 'banner') return null;
  return (
    <span className={classes('game-monogram')} aria-hidden="true">
      {artMonogram(game.name)}
    </span>
  );
}
