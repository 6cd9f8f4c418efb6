// Demo mode: outside the desktop host, "?preview=1" fills the page with a simulated session, two weeks
// of sample statistics and a set of setups, so every screen can be seen without hardware or games.
// The simulated shifter itself lives in the shifter controller (its `demo` option).
import { findGame, type Game } from './catalogue';
import { localTimeOfDay } from './days';
import { nameMap, addDrivingTime, addPull, addShift, emptyStats, startSession, type DrivingStats } from './statistics';
import type { Setups } from './setups';
import { newSession, type GameSession } from './session';

/** True outside the desktop host when the address asks for "preview" = "1"; never inside the host. */
export function demoFlag(search: string, desktopHost: boolean): boolean {
  return !desktopHost && new URLSearchParams(search).get('preview') === '1';
}

/** The address query the footer's demo button sets: into demo mode, or back out of it. */
export function demoToggleQuery(demo: boolean): string {
  return demo ? '' : '?preview=1';
}

export const DEMO_CARS = Object.freeze({
  porsche: 'Porsche 911 GT3 R 2016',
  lancia: 'Lancia Delta HF Integrale',
  bmw: 'BMW M4 GT3',
  mazda: 'Mazda MX-5 Cup',
});
export const DEMO_CAR_ID = 'ks_lancia_delta';

const CYCLE_A = [2, 3, 4, 3, 2, 1, 2, 3, 8];
const CYCLE_B = [1, 2, 3, 4, 5, 6, 5, 4, 3, 2];
const ON_TRACK_SHARE = 0.85;

export interface SampleSession {
  daysBack: number;
  game: string;
  minutes: number;
  car: string | null;
  track: string | null;
  gears: readonly number[];
  pulls: number;
}

export const sampleSessions: readonly SampleSession[] = Object.freeze([
  { daysBack: 13, game: 'ets2', minutes: 95, car: null, track: null, gears: CYCLE_B, pulls: 0 },
  { daysBack: 12, game: 'assetto-corsa', minutes: 70, car: DEMO_CARS.lancia, track: 'Nurburgring · Nordschleife', gears: CYCLE_A, pulls: 18 },
  { daysBack: 9, game: 'acc', minutes: 42, car: DEMO_CARS.bmw, track: 'Monza', gears: CYCLE_B, pulls: 0 },
  { daysBack: 8, game: 'assetto-corsa', minutes: 110, car: DEMO_CARS.porsche, track: 'Mugello', gears: CYCLE_B, pulls: 2 },
  { daysBack: 6, game: 'beamng', minutes: 40, car: null, track: null, gears: CYCLE_A, pulls: 34 },
  { daysBack: 3, game: 'acc', minutes: 130, car: DEMO_CARS.bmw, track: 'Spa-Francorchamps', gears: CYCLE_B, pulls: 0 },
  { daysBack: 2, game: 'iracing', minutes: 50, car: DEMO_CARS.mazda, track: 'Okayama · Full Course', gears: CYCLE_B, pulls: 0 },
  { daysBack: 1, game: 'assetto-corsa', minutes: 90, car: DEMO_CARS.lancia, track: 'Nurburgring · Nordschleife', gears: CYCLE_A, pulls: 22 },
]);

/** The sample sessions played through the store's own updates, each at 20:00 on its day. */
export function demoStats(today: Date | number): DrivingStats {
  let stats = emptyStats();
  for (const sample of sampleSessions) {
    const at = localTimeOfDay(today, -sample.daysBack, 20);
    const seconds = sample.minutes * 60;
    stats = startSession(stats, sample.game, at);
    const details = { car: sample.car, track: sample.track, driving: sample.car !== null };
    stats = addDrivingTime(stats, sample.game, ON_TRACK_SHARE * seconds, details, at);
    stats = addDrivingTime(stats, sample.game, (1 - ON_TRACK_SHARE) * seconds, { car: null, track: null, driving: false }, at);
    for (let i = 0; i < sample.minutes * 4; i++) {
      stats = addShift(stats, sample.game, sample.gears[i % sample.gears.length]);
    }
    for (let i = 0; i < sample.pulls; i++) stats = addPull(stats, sample.game);
  }
  return stats;
}

/** A fresh copy of the sample setups. */
export function demoSetups(): Setups {
  return nameMap([
    [
      'acc',
      {
        shifter: 'normal',
        handbrake: 'keep',
        cars: nameMap([[DEMO_CARS.bmw, { shifter: 'sequential', handbrake: 'keep' }]]),
      },
    ],
    [
      'assetto-corsa',
      {
        shifter: 'normal',
        handbrake: 'linear',
        cars: nameMap([
          [DEMO_CARS.lancia, { shifter: 'keep', handbrake: 'aggressive' }],
          [DEMO_CARS.porsche, { shifter: 'sequential', handbrake: 'keep' }],
        ]),
        ids: nameMap([
          [DEMO_CARS.lancia, DEMO_CAR_ID],
          [DEMO_CARS.porsche, 'ks_porsche_911_gt3_r_2016'],
        ]),
      },
    ],
    [
      'beamng',
      {
        shifter: 'normal',
        handbrake: 'keep',
        cars: nameMap([
          ['Gavril D-Series', { shifter: 'keep', handbrake: 'aggressive' }],
          ['Hirochi Sunburst', { shifter: 'sequential', handbrake: 'keep' }],
        ]),
        picked: 'Gavril D-Series',
      },
    ],
  ] as const);
}

const DEMO_SESSION_AGE_MS = 45 * 60 * 1000;

function sessionOf(id: string, now: number, fields: Partial<GameSession>): GameSession {
  return newSession(findGame(id) as Game, now - DEMO_SESSION_AGE_MS, fields);
}

/** The session running when the demo page opens, chosen by the address's query. */
export function demoSession(search: string, now: number): GameSession | null {
  const query = new URLSearchParams(search);
  if (query.get('idle') === '1') return null;
  switch (query.get('game')) {
    case 'beamng':
      return sessionOf('beamng', now, { shifts: 96, pulls: 12 });
    case 'ac':
      return sessionOf('assetto-corsa', now, {
        shifts: 214,
        pulls: 18,
        onTrackSeconds: 2280,
        lastCar: DEMO_CARS.lancia,
        car: DEMO_CARS.lancia,
        track: 'Mugello',
        driving: true,
      });
    default:
      return sessionOf('acc', now, {
        shifts: 412,
        onTrackSeconds: 2280,
        lastCar: DEMO_CARS.bmw,
        car: DEMO_CARS.bmw,
        track: 'Spa-Francorchamps',
        driving: true,
      });
  }
}

const SAMPLE_CAR_SVG = [
  '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180">',
  '<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">',
  '<stop offset="0" stop-color="#2a2e34"/><stop offset="1" stop-color="#101113"/></linearGradient></defs>',
  '<rect width="320" height="180" fill="url(#bg)"/>',
  '<ellipse cx="160" cy="132" rx="118" ry="9" fill="#000" opacity="0.45"/>',
  '<path d="M48 118 L60 96 Q70 86 92 84 L128 70 Q150 62 186 64 L222 68 Q244 72 260 90 L274 98 Q282 104 280 118 Z" fill="#e9673f"/>',
  '<path d="M134 74 L184 70 L214 74 L226 88 L120 88 Z" fill="#1b1f24"/>',
  '<circle cx="98" cy="120" r="16" fill="#14171a" stroke="#8b939e" stroke-width="4"/>',
  '<circle cx="236" cy="120" r="16" fill="#14171a" stroke="#8b939e" stroke-width="4"/>',
  '<text x="308" y="170" text-anchor="end" font-family="sans-serif" font-size="11" fill="#8b939e">sample picture</text>',
  '</svg>',
].join('');

/** The demo's car picture: only the sample car has one. */
export function sampleCarPicture(carId: string | null | undefined): string | null {
  return carId === DEMO_CAR_ID ? 'data:image/svg+xml,' + encodeURIComponent(SAMPLE_CAR_SVG) : null;
}
