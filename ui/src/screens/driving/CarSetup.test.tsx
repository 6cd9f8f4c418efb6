import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LocaleProvider } from '../../app/i18n';
import { findGame } from '../../games/catalogue';
import { DEMO_CARS, demoSetups } from '../../games/demo';
import { emptyStats } from '../../games/statistics';
import { CarSettingsList } from './CarSetup';

afterEach(cleanup);

function carRows(gameId: string) {
  const games = {
    setups: demoSetups(),
    stats: emptyStats(),
    setCarSetup: vi.fn(),
    removeCar: vi.fn(),
    pickCar: vi.fn(),
    setupCar: null,
    currentSetup: {},
    saveCurrentSetup: vi.fn(),
  };
  const { container } = render(
    <LocaleProvider>
      <CarSettingsList game={findGame(gameId)!} games={games} />
    </LocaleProvider>,
  );
  return [...container.querySelectorAll('.car-row')];
}

// What stands in a row, in order: the picture when there is one, the name, the two lists, the remove button.
const parts = (row: Element) =>
  [...row.children].map((child) => (child.tagName === 'IMG' ? 'picture' : child.className));

describe('CarSettingsList', () => {
  it.each([
    {
      name: 'a game with pictures draws only the pictures it has',
      game: 'assetto-corsa',
      rows: [
        ['picture', 'car-name', 'setup-selects', 'car-remove'],
        ['car-name', 'setup-selects', 'car-remove'],
      ],
      names: [DEMO_CARS.lancia, DEMO_CARS.porsche],
    },
    {
      name: 'a game without pictures draws none',
      game: 'beamng',
      rows: [
        ['car-name', 'setup-selects', 'car-remove'],
        ['car-name', 'setup-selects', 'car-remove'],
      ],
      names: ['Gavril D-Series', 'Hirochi Sunburst'],
    },
  ])('$name', ({ game, rows, names }) => {
    const shown = carRows(game);
    expect(shown.map(parts)).toEqual(rows);
    expect(shown.map((row) => row.querySelector('.car-name')?.textContent)).toEqual(names);
  });
});
