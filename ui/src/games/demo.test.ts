import { describe, expect, it } from 'vitest';
import { DEMO_CAR_ID, demoFlag, demoSession, demoSetups, demoStats, demoToggleQuery, sampleCarPicture } from './demo';
import { effectiveSetup } from './setups';
import { dailySeries, recentSessions, statsTotals } from './statistics';

const plain = (value: unknown) => JSON.parse(JSON.stringify(value));
const today = new Date(2026, 5, 15, 9, 30);

describe('the demo flag', () => {
  it.each([
    ['?preview=1', false, true],
    ['?game=ac&preview=1', false, true],
    ['?preview=1', true, false],
    ['?preview=true', false, false],
    ['?preview=01', false, false],
    ['', false, false],
  ])('%j with desktop host %s gives %s', (search, desktop, demo) => {
    expect(demoFlag(search, desktop)).toBe(demo);
  });

  it('toggles between the two queries', () => {
    expect(demoToggleQuery(false)).toBe('?preview=1');
    expect(demoToggleQuery(true)).toBe('');
  });
});

describe('demo statistics', () => {
  const stats = demoStats(today);
  const totals = statsTotals(stats);

  it('holds the eight sample sessions on eight of the last 14 days', () => {
    expect(stats.history!.map((entry) => entry.game)).toEqual([
      'ets2', 'assetto-corsa', 'acc', 'assetto-corsa', 'beamng', 'acc', 'iracing', 'assetto-corsa',
    ]);
    expect(dailySeries(stats, 14, today).filter((day) => day.seconds > 0)).toHaveLength(8);
    expect(Object.keys(stats.games).sort()).toEqual(['acc', 'assetto-corsa', 'beamng', 'ets2', 'iracing']);
    expect(recentSessions(stats, 1)[0]).toMatchObject({
      game: 'assetto-corsa',
      seconds: 5400,
      onTrack: 4590,
      shifts: 360,
      pulls: 22,
      car: 'Lancia Delta HF Integrale',
      track: 'Nurburgring · Nordschleife',
    });
  });

  it('adds the samples up as the store would', () => {
    const minutes = 95 + 70 + 42 + 110 + 40 + 130 + 50 + 90;
    expect(totals.seconds).toBeCloseTo(minutes * 60);
    expect(totals.sessions).toBe(8);
    expect(totals.shifts).toBe(minutes * 4);
    expect(Object.values(totals.gears).reduce((a, b) => a + b, 0)).toBe(minutes * 4);
    expect(totals.pulls).toBe(18 + 2 + 34 + 22);
    expect(totals.onTrack).toBeCloseTo(0.85 * (minutes - 95 - 40) * 60);
    expect(plain(stats.games.acc.cars)).toEqual({ 'BMW M4 GT3': 0.85 * 172 * 60 });
    expect(Object.keys(totals.tracks).sort()).toEqual([
      'Monza', 'Mugello', 'Nurburgring · Nordschleife', 'Okayama · Full Course', 'Spa-Francorchamps',
    ]);
    expect(stats.games.beamng.cars).toBeUndefined();
    expect(stats.games.ets2.onTrack).toBeUndefined();
  });
});

describe('demo setups and session', () => {
  it('tables the sample setups', () => {
    expect(plain(demoSetups())).toEqual({
      acc: { shifter: 'normal', handbrake: 'keep', cars: { 'BMW M4 GT3': { shifter: 'sequential', handbrake: 'keep' } } },
      'assetto-corsa': {
        shifter: 'normal',
        handbrake: 'linear',
        cars: {
          'Lancia Delta HF Integrale': { shifter: 'keep', handbrake: 'aggressive' },
          'Porsche 911 GT3 R 2016': { shifter: 'sequential', handbrake: 'keep' },
        },
        ids: { 'Lancia Delta HF Integrale': 'ks_lancia_delta', 'Porsche 911 GT3 R 2016': 'ks_porsche_911_gt3_r_2016' },
      },
      beamng: {
        shifter: 'normal',
        handbrake: 'keep',
        cars: {
          'Gavril D-Series': { shifter: 'keep', handbrake: 'aggressive' },
          'Hirochi Sunburst': { shifter: 'sequential', handbrake: 'keep' },
        },
        picked: 'Gavril D-Series',
      },
    });
    expect(demoSetups()).not.toBe(demoSetups());
  });

  const now = Date.UTC(2026, 5, 15, 12);
  it.each([
    ['?preview=1&idle=1&game=ac', null],
    [
      '?preview=1&game=beamng',
      { game: 'beamng', shifts: 96, pulls: 12, onTrackSeconds: 0, lastCar: null, car: null, track: null, driving: false },
    ],
    [
      '?preview=1&game=ac',
      {
        game: 'assetto-corsa', shifts: 214, pulls: 18, onTrackSeconds: 2280,
        lastCar: 'Lancia Delta HF Integrale', car: 'Lancia Delta HF Integrale', track: 'Mugello', driving: true,
      },
    ],
    [
      '?preview=1&game=forza',
      {
        game: 'acc', shifts: 412, pulls: 0, onTrackSeconds: 2280,
        lastCar: 'BMW M4 GT3', car: 'BMW M4 GT3', track: 'Spa-Francorchamps', driving: true,
      },
    ],
  ])('%s', (query, expected) => {
    const session = demoSession(query, now);
    if (expected === null) return expect(session).toBeNull();
    expect({ ...session, game: session!.game.id }).toEqual({ ...expected, startedAt: now - 45 * 60 * 1000 });
  });

  it('sets the shifter as the demo describes for each session', () => {
    const setups = demoSetups();
    expect(effectiveSetup(setups, 'acc', 'BMW M4 GT3')).toEqual({ shifter: 'sequential', handbrake: 'keep' });
    expect(effectiveSetup(setups, 'assetto-corsa', 'Lancia Delta HF Integrale')).toEqual({ shifter: 'normal', handbrake: 'aggressive' });
    expect(effectiveSetup(setups, 'beamng', 'Gavril D-Series')).toEqual({ shifter: 'normal', handbrake: 'aggressive' });
  });

  it('draws the sample picture for the sample car only', () => {
    const picture = sampleCarPicture(DEMO_CAR_ID)!;
    expect(picture.startsWith('data:image/svg+xml,')).toBe(true);
    const svg = new DOMParser().parseFromString(decodeURIComponent(picture.slice(19)), 'image/svg+xml').documentElement;
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['320', '180']);
    expect(svg.textContent).toContain('sample picture');
    expect(sampleCarPicture('ks_porsche_911_gt3_r_2016')).toBeNull();
    expect(sampleCarPicture(null)).toBeNull();
  });
});
