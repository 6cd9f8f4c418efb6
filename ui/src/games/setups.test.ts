import { describe, expect, it } from 'vitest';
import { LEGACY_SETUPS_KEY, SETUPS_KEY } from '../lib/storageKeys';
import { findGame } from './catalogue';
import {
  carIdFor,
  carSetup,
  currentSetupOf,
  defaultSetup,
  effectiveSetup,
  loadSetups,
  matchesSetup,
  normalizeSetups,
  pickCar,
  recordCarId,
  removeCar,
  saveSetups,
  setCarSetup,
  setGameSetup,
  setupCarFor,
  type Setups,
} from './setups';
import { memoryStorage } from '../testing/memoryStorage';

/** Plain objects for comparison: the store's maps have no prototype. */
const plain = (value: unknown) => JSON.parse(JSON.stringify(value));

describe('loading', () => {
  it.each<[string, unknown, unknown, unknown]>([
    [
      'bad values inside a good record become keep',
      { acc: { shifter: 'fast', handbrake: 'linear', cars: { X: 5 } } },
      null,
      { acc: { shifter: 'keep', handbrake: 'linear', cars: { X: { shifter: 'keep', handbrake: 'keep' } } } },
    ],
    [
      'the legacy shifter modes when there is no record',
      null,
      { acc: 'sequential', ams: 'manual' },
      { acc: { shifter: 'sequential', handbrake: 'keep' }, ams: { shifter: 'keep', handbrake: 'keep' } },
    ],
    ['the record wins over the legacy value', { ams: {} }, { acc: 'sequential' }, { ams: { shifter: 'keep', handbrake: 'keep' } }],
    [
      'a game that is not an object, unknown keys, non-text picks and ids',
      { acc: 3, ams: { shifter: 'normal', extra: 1, picked: 4, ids: { A: 'a', B: 2 }, cars: [1] } },
      null,
      { acc: { shifter: 'keep', handbrake: 'keep' }, ams: { shifter: 'normal', handbrake: 'keep', ids: { A: 'a' } } },
    ],
    [
      'names kept as stored, hostile ones included',
      { ['__proto__']: { cars: { ['__proto__']: { shifter: 'normal' }, ' Spaced ': {} }, picked: 'constructor' } },
      null,
      {
        ['__proto__']: {
          shifter: 'keep',
          handbrake: 'keep',
          cars: { ['__proto__']: { shifter: 'normal', handbrake: 'keep' }, ' Spaced ': { shifter: 'keep', handbrake: 'keep' } },
          picked: 'constructor',
        },
      },
    ],
    [
      'blank car names, picks and telemetry ids, which no edit stores',
      {
        acc: {
          shifter: 'normal',
          cars: { '': { shifter: 'normal' }, '  ': {}, M4: { handbrake: 'linear' } },
          picked: ' ',
          ids: { M4: 'ks_m4', '': 'ks_blank', Z4: '', X: '   ' },
        },
        ams: { picked: '' },
      },
      null,
      {
        acc: { shifter: 'normal', handbrake: 'keep', cars: { M4: { shifter: 'keep', handbrake: 'linear' } }, ids: { M4: 'ks_m4' } },
        ams: { shifter: 'keep', handbrake: 'keep' },
      },
    ],
    ['nothing usable', [1, 2], 'sequential', {}],
  ])('%s', (_name, stored, legacy, expected) => {
    expect(plain(normalizeSetups(stored, legacy))).toEqual(expected);
  });

  it('reads both keys, counts unreadable text as absent and writes only the new key', () => {
    const storage = memoryStorage({ [SETUPS_KEY]: '{not json', [LEGACY_SETUPS_KEY]: '{"acc":"normal"}' });
    const setups = loadSetups(storage);
    expect(plain(setups)).toEqual({ acc: { shifter: 'normal', handbrake: 'keep' } });
    saveSetups(setGameSetup(setups, 'ams', { handbrake: 'linear' }), storage);
    expect(JSON.parse(storage.items.get(SETUPS_KEY)!)).toEqual({
      acc: { shifter: 'normal', handbrake: 'keep' },
      ams: { shifter: 'keep', handbrake: 'linear' },
    });
    expect(storage.items.get(LEGACY_SETUPS_KEY)).toBe('{"acc":"normal"}');
    expect(plain(loadSetups(storage)).ams.handbrake).toBe('linear');
  });

  it('stores, finds and reads back a car named "__proto__"', () => {
    const storage = memoryStorage();
    let setups = setCarSetup({}, 'acc', '__proto__', { shifter: 'sequential' });
    setups = recordCarId(setups, 'acc', 'constructor', 'ks_constructor');
    saveSetups(setups, storage);
    const loaded = loadSetups(storage);
    expect(carSetup(loaded, 'acc', '__proto__')).toEqual({ shifter: 'sequential', handbrake: 'keep' });
    expect(effectiveSetup(loaded, 'acc', '__proto__').shifter).toBe('sequential');
    expect(carIdFor(loaded, 'acc', 'constructor')).toBe('ks_constructor');
    expect(carIdFor(loaded, 'acc', 'toString')).toBeUndefined();
    expect(carSetup(loaded, 'acc', 'hasOwnProperty')).toBeUndefined();
    expect(effectiveSetup(loaded, '__proto__')).toEqual(defaultSetup);
  });
});

describe('choosing the setup', () => {
  const setups = normalizeSetups(
    {
      acc: {
        shifter: 'sequential',
        handbrake: 'linear',
        cars: { 'BMW M4 GT3': { shifter: 'keep', handbrake: 'aggressive' }, Porsche: { shifter: 'normal', handbrake: 'keep' } },
      },
      beamng: { shifter: 'normal', handbrake: 'keep', picked: 'Gavril' },
    },
    null,
  );

  it.each<[string, string, string | null, string, string]>([
    ['a car on keep follows the game', 'acc', 'BMW M4 GT3', 'sequential', 'aggressive'],
    ['a car with its own value wins', 'acc', 'Porsche', 'normal', 'linear'],
    ['a car found regardless of case and spaces', 'acc', '  bmw m4 gt3 ', 'sequential', 'aggressive'],
    ['an unknown car takes the game', 'acc', 'Mazda', 'sequential', 'linear'],
    ['no car takes the game', 'acc', null, 'sequential', 'linear'],
    ['a game without an entry keeps', 'ets2', 'X', 'keep', 'keep'],
  ])('%s', (_name, game, car, shifter, handbrake) => {
    expect(effectiveSetup(setups, game, car)).toEqual({ shifter, handbrake });
  });

  it('takes the telemetry car for telemetry games and the picked car otherwise', () => {
    expect(setupCarFor(setups, findGame('acc')!, 'BMW M4 GT3')).toBe('BMW M4 GT3');
    expect(setupCarFor(setups, findGame('acc')!, null)).toBeNull();
    expect(setupCarFor(setups, findGame('beamng')!, 'ignored')).toBe('Gavril');
    expect(setupCarFor(setups, findGame('ets2')!, null)).toBeNull();
  });

  it.each<[string, boolean | null, string | null, object]>([
    ['sequential and a custom curve', true, null, { shifter: 'sequential' }],
    ['normal and a preset', false, 'progressive', { shifter: 'normal', handbrake: 'progressive' }],
    ['a preset only', null, 'linear', { handbrake: 'linear' }],
    ['an unknown name', null, 'custom', {}],
  ])('currentSetupOf with %s', (_name, sequential, preset, expected) => {
    expect(currentSetupOf(sequential, preset)).toEqual(expected);
  });

  it('matches a car setup against the present state', () => {
    const car = { shifter: 'sequential', handbrake: 'aggressive' } as const;
    expect(matchesSetup(car, currentSetupOf(true, null))).toBe(true);
    expect(matchesSetup(car, currentSetupOf(true, 'linear'))).toBe(false);
    expect(matchesSetup(undefined, {})).toBe(false);
    expect(matchesSetup(car, {})).toBe(true);
  });
});

describe('edits', () => {
  const base = (): Setups =>
    normalizeSetups({ acc: { shifter: 'normal', handbrake: 'keep', cars: { 'BMW M4 GT3': { shifter: 'sequential' } } } }, null);

  it('never change their argument', () => {
    const before = base();
    const text = JSON.stringify(before);
    setGameSetup(before, 'acc', { shifter: 'sequential' });
    setCarSetup(before, 'acc', 'BMW M4 GT3', { handbrake: 'linear' });
    removeCar(before, 'acc', 'BMW M4 GT3');
    pickCar(before, 'acc', 'X');
    recordCarId(before, 'acc', 'X', 'x');
    expect(JSON.stringify(before)).toBe(text);
  });

  it('overlays a game setup on the default and the existing entry', () => {
    expect(plain(setGameSetup(base(), 'ams', { handbrake: 'linear' })).ams).toEqual({ shifter: 'keep', handbrake: 'linear' });
    const changed = plain(setGameSetup(base(), 'acc', { handbrake: 'linear' })).acc;
    expect(changed).toMatchObject({ shifter: 'normal', handbrake: 'linear' });
    expect(Object.keys(changed.cars)).toEqual(['BMW M4 GT3']);
  });

  it.each<[string, string, object, Record<string, object>]>([
    [
      'edits an existing car under its stored name',
      '  bmw m4 gt3  ',
      { handbrake: 'linear' },
      { 'BMW M4 GT3': { shifter: 'sequential', handbrake: 'linear' } },
    ],
    [
      'adds a trimmed new car with keep and keep',
      '  Mazda ',
      {},
      { 'BMW M4 GT3': { shifter: 'sequential', handbrake: 'keep' }, Mazda: { shifter: 'keep', handbrake: 'keep' } },
    ],
    [
      'cuts a long name to 60 characters',
      'x'.repeat(70),
      {},
      { 'BMW M4 GT3': { shifter: 'sequential', handbrake: 'keep' }, ['x'.repeat(60)]: { shifter: 'keep', handbrake: 'keep' } },
    ],
    ['ignores a blank name', '   ', { shifter: 'normal' }, { 'BMW M4 GT3': { shifter: 'sequential', handbrake: 'keep' } }],
  ])('setCarSetup %s', (_name, car, partial, cars) => {
    expect(plain(setCarSetup(base(), 'acc', car, partial)).acc.cars).toEqual(cars);
  });

  it('removes a picked car and its pick, and keeps its telemetry id', () => {
    let setups = recordCarId(pickCar(base(), 'acc', 'BMW M4 GT3'), 'acc', 'BMW M4 GT3', 'ks_bmw');
    setups = removeCar(setups, 'acc', 'BMW M4 GT3');
    expect(plain(setups).acc).toEqual({ shifter: 'normal', handbrake: 'keep', cars: {}, ids: { 'BMW M4 GT3': 'ks_bmw' } });
    expect(removeCar(setups, 'ets2', 'X')).toBe(setups);
    expect(Object.keys(removeCar(base(), 'acc', 'bmw m4 gt3').acc.cars!)).toEqual(['BMW M4 GT3']);
  });

  it('picks and unpicks a car, creating the game entry', () => {
    const picked = pickCar({}, 'beamng', 'Gavril');
    expect(plain(picked)).toEqual({ beamng: { shifter: 'keep', handbrake: 'keep', picked: 'Gavril' } });
    expect(plain(pickCar(picked, 'beamng', ''))).toEqual({ beamng: { shifter: 'keep', handbrake: 'keep' } });
    expect(plain(pickCar(picked, 'beamng', null))).toEqual({ beamng: { shifter: 'keep', handbrake: 'keep' } });
  });

  it('records a car id once', () => {
    const once = recordCarId({}, 'assetto-corsa', 'Lancia Delta', 'ks_lancia_delta');
    expect(recordCarId(once, 'assetto-corsa', 'Lancia Delta', 'ks_lancia_delta')).toBe(once);
    expect(carIdFor(recordCarId(once, 'assetto-corsa', 'Lancia Delta', 'ks_other'), 'assetto-corsa', ' lancia delta')).toBe('ks_other');
  });
});
