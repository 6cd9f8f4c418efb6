import { describe, expect, it } from 'vitest';
import { detailsView, prettifyName, type GameDetails } from './names';

describe('prettifyName', () => {
  it.each([
    ['ks_porsche_911_gt3_r_2016', 'Porsche 911 GT3 R 2016'],
    ['ks_lancia_delta', 'Lancia Delta'],
    ['spa', 'Spa'],
    ['monza', 'Monza'],
    ['Monza', 'Monza'],
    ['BMW', 'BMW'],
    ['Spa-Francorchamps', 'Spa-Francorchamps'],
    ['BMW M4 GT3', 'BMW M4 GT3'],
    ['ks_', ''],
    ['KS_bmw_m3_e30', 'BMW M3 E30'],
    ['Rss_formula_hybrid__2021', 'Rss Formula Hybrid 2021'],
    ['lmp1_iii_usa_uk_gp', 'LMP1 III USA UK GP'],
    ['mclaren_mp412c_gt3', 'Mclaren Mp412c GT3'],
    ['2016_something', '2016 Something'],
    ['123', '123'],
    ['nürburgring', 'nürburgring'],
    ['', ''],
  ])('%j gives %j', (raw, pretty) => {
    expect(prettifyName(raw)).toBe(pretty);
  });
});

describe('detailsView', () => {
  const details = (car: string | null, track: string | null, layout: string | null, driving = true): GameDetails => ({
    car,
    track,
    layout,
    driving,
  });

  it.each<[string, GameDetails | null, ReturnType<typeof detailsView>]>([
    ['no answer', null, { car: null, track: null, driving: false }],
    [
      'track and layout combined',
      details('ks_lancia_delta', 'ks_nordschleife', 'layout_endurance'),
      { car: 'Lancia Delta', track: 'Nordschleife · Endurance', driving: true },
    ],
    ['a layout equal to the track', details(null, 'monza', 'Monza', false), { car: null, track: 'Monza', driving: false }],
    ['a layout without a track', details('bmw', null, 'gp'), { car: 'BMW', track: null, driving: true }],
    ['an empty layout after prettifying', details(null, 'spa', 'layout_'), { car: null, track: 'Spa', driving: true }],
    // Names with nothing readable in them are no names at all, never a blank car or track.
    ['a car that prettifies to nothing', details('ks_', 'spa', null), { car: null, track: 'Spa', driving: true }],
    ['a track that prettifies to nothing', details('ks_bmw', 'ks_', 'layout_gp'), { car: 'BMW', track: null, driving: true }],
    ['car and track both empty after prettifying', details('KS_', 'ks_', null), { car: null, track: null, driving: true }],
  ])('%s', (_name, answer, view) => {
    expect(detailsView(answer)).toEqual(view);
  });
});
