import { describe, expect, it } from 'vitest';
import { fireEvent, render } from '@testing-library/react';
import { findGame, gameArtBaseUrl } from './catalogue';
import { GameArt } from './GameArt';

const game = (id: string) => findGame(id)!;

describe('GameArt', () => {
  it('draws the monogram for a thumbnail without artwork and nothing for such a banner', () => {
    const thumb = render(<GameArt game={game('rbr')} className="row-thumb" />);
    const monogram = thumb.container.firstElementChild!;
    expect(monogram.textContent).toBe('RB');
    expect(monogram.className).toBe('game-art game-monogram row-thumb');
    expect(monogram.getAttribute('aria-hidden')).toBe('true');
    const banner = render(<GameArt game={game('rbr')} kind="banner" />);
    expect(banner.container.innerHTML).toBe('');
  });

  it('falls back to the monogram when the only thumbnail fails', () => {
    const { container } = render(<GameArt game={game('acc')} />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(`${gameArtBaseUrl}/805550/header.jpg`);
    expect(img.getAttribute('alt')).toBe('');
    expect(img.getAttribute('loading')).toBe('lazy');
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toBe('AC');
  });

  it('tries the banner addresses in order, focused where the game says, then gives up', () => {
    const { container } = render(<GameArt game={game('assetto-corsa')} kind="banner" className="hero" />);
    const img = () => container.querySelector('img');
    expect(img()!.getAttribute('src')).toBe(`${gameArtBaseUrl}/244210/library_hero.jpg`);
    expect(img()!.className).toBe('game-art hero banner-focus');
    expect(img()!.style.objectPosition).toBe('12% center');
    fireEvent.error(img()!);
    expect(img()!.getAttribute('src')).toBe(`${gameArtBaseUrl}/244210/header.jpg`);
    fireEvent.error(img()!);
    expect(container.innerHTML).toBe('');
  });

  it('starts again at the first address for another game', () => {
    const view = render(<GameArt game={game('acc')} />);
    fireEvent.error(view.container.querySelector('img')!);
    view.rerender(<GameArt game={game('iracing')} />);
    expect(view.container.querySelector('img')!.getAttribute('src')).toBe(`${gameArtBaseUrl}/266410/header.jpg`);
    const plain = render(<GameArt game={game('acc')} kind="banner" />);
    expect(plain.container.querySelector('img')!.className).toBe('game-art');
    expect(plain.container.querySelector('img')!.style.objectPosition).toBe('');
  });
});
