// Per-game and per-car setups: how the shifter and the handbrake are set while a game runs, the car the
// user picked for games that cannot report theirs, and telemetry ids behind car names. Pure functions
// over one plain record kept in local storage; every edit returns a new record.
//
// Car names come from users and telemetry, so every map here is a null-prototype object.
import { LEGACY_SETUPS_KEY, SETUPS_KEY } from '../lib/storageKeys';
import type { Game } from './catalogue';
import { nameMap, readStoredJson, writeStoredJson, type NameMap } from './statistics';

export const shifterSetupValues = ['keep', 'normal', 'sequential'] as const;
export const handbrakeSetupValues = ['keep', 'linear', 'progressive', 'aggressive'] as const;
export type ShifterSetup = (typeof shifterSetupValues)[number];
export type HandbrakeSetup = (typeof handbrakeSetupValues)[number];

export interface Setup {
  shifter: ShifterSetup;
  handbrake: HandbrakeSetup;
}

export interface GameSetup extends Setup {
  cars?: NameMap<Setup>;
  picked?: string;
  ids?: NameMap<string>;
}

export type Setups = NameMap<GameSetup>;

export const defaultSetup: Readonly<Setup> = Object.freeze({ shifter: 'keep', handbrake: 'keep' });
export const carNameLimit = 60;

/** Catalogue keys of the labels the setup pickers show, by value. */
export const shifterSetupLabels: Readonly<Record<ShifterSetup, string>> = Object.freeze({
  keep: 'drive.profileKeep',
  normal: 'drive.profileNormal',
  sequential: 'drive.profileSequential',
});
export const handbrakeSetupLabels: Readonly<Record<HandbrakeSetup, string>> = Object.freeze({
  keep: 'drive.handbrakeKeep',
  linear: 'hb.presetLinear',
  progressive: 'hb.presetProgressive',
  aggressive: 'hb.presetAggressive',
});

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isShifterSetup = (value: unknown): value is ShifterSetup =>
  (shifterSetupValues as readonly unknown[]).includes(value);
const isHandbrakeSetup = (value: unknown): value is HandbrakeSetup =>
  (handbrakeSetupValues as readonly unknown[]).includes(value);

// ---- storage ----

function normalizeSetup(value: unknown): Setup {
  const stored = isObject(value) ? value : {};
  return {
    shifter: isShifterSetup(stored.shifter) ? stored.shifter : 'keep',
    handbrake: isHandbrakeSetup(stored.handbrake) ? stored.handbrake : 'keep',
  };
}

/** A name the edits could have stored: blank ones are refused when added and mean "no car" when picked. */
const isCarName = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

function normalizeGameSetup(value: unknown): GameSetup {
  const stored = isObject(value) ? value : {};
  const entry: GameSetup = normalizeSetup(stored);
  if (isObject(stored.cars)) {
    entry.cars = nameMap(
      Object.entries(stored.cars)
        .filter(([name]) => isCarName(name))
        .map(([name, car]) => [name, normalizeSetup(car)] as const),
    );
  }
  if (isCarName(stored.picked)) entry.picked = stored.picked;
  if (isObject(stored.ids)) {
    entry.ids = nameMap(
      Object.entries(stored.ids).filter((pair): pair is [string, string] => isCarName(pair[0]) && isCarName(pair[1])),
    );
  }
  return entry;
}

/** The stored record, entry by entry; without one, the older per-game shifter modes; else empty. */
export function normalizeSetups(stored: unknown, legacy: unknown): Setups {
  if (isObject(stored)) {
    return nameMap(Object.entries(stored).map(([id, value]) => [id, normalizeGameSetup(value)] as const));
  }
  if (isObject(legacy)) {
    return nameMap(
      Object.entries(legacy).map(
        ([id, mode]) => [id, { shifter: isShifterSetup(mode) ? mode : 'keep', handbrake: 'keep' } as GameSetup] as const,
      ),
    );
  }
  return nameMap();
}

export function loadSetups(storage?: Pick<Storage, 'getItem'> | null): Setups {
  return normalizeSetups(readStoredJson(SETUPS_KEY, storage), readStoredJson(LEGACY_SETUPS_KEY, storage));
}

export function saveSetups(setups: Setups, storage?: Pick<Storage, 'setItem'> | null): void {
  writeStoredJson(SETUPS_KEY, setups, storage);
}

// ---- look-ups ----

function gameSetupOf(setups: Setups, id: string): GameSetup | undefined {
  return Object.hasOwn(setups, id) ? setups[id] : undefined;
}

export function findCarKey(game: GameSetup | undefined, name: string): string | undefined {
  const wanted = name.trim().toLowerCase();
  return Object.keys(game?.cars ?? {}).find((key) => key.toLowerCase() === wanted);
}

export function carSetup(setups: Setups, id: string, name: string): Setup | undefined {
  const game = gameSetupOf(setups, id);
  const key = findCarKey(game, name);
  return key === undefined ? undefined : game!.cars![key];
}

/** Per device: the car's value unless it is "keep", else the game's. */
export function effectiveSetup(setups: Setups, id: string, car?: string | null): Setup {
  const game = gameSetupOf(setups, id) ?? defaultSetup;
  const forCar = car != null ? carSetup(setups, id, car) : undefined;
  return {
    shifter: forCar && forCar.shifter !== 'keep' ? forCar.shifter : game.shifter,
    handbrake: forCar && forCar.handbrake !== 'keep' ? forCar.handbrake : game.handbrake,
  };
}

/** The car whose setup applies: the telemetry's car, or the car picked for a game without telemetry. */
export function setupCarFor(setups: Setups, game: Game, telemetryCar?: string | null): string | null {
  if (game.telemetry !== undefined) return telemetryCar ?? null;
  return gameSetupOf(setups, game.id)?.picked ?? null;
}

export function carIdFor(setups: Setups, id: string, name: string): string | undefined {
  const ids = gameSetupOf(setups, id)?.ids;
  if (!ids) return undefined;
  const wanted = name.trim().toLowerCase();
  const key = Object.keys(ids).find((stored) => stored.toLowerCase() === wanted);
  return key === undefined ? undefined : ids[key];
}

export function currentSetupOf(sequential?: boolean | null, preset?: string | null): Partial<Setup> {
  const current: Partial<Setup> = {};
  if (sequential != null) current.shifter = sequential ? 'sequential' : 'normal';
  if (preset === 'linear' || preset === 'progressive' || preset === 'aggressive') current.handbrake = preset;
  return current;
}

export function matchesSetup(setup: Setup | null | undefined, current: Partial<Setup>): boolean {
  if (!setup) return false;
  return (Object.keys(current) as (keyof Setup)[]).every((key) => setup[key] === current[key]);
}

// ---- edits ----

function withGame(setups: Setups, id: string, change: (game: GameSetup) => GameSetup): Setups {
  const next = nameMap(Object.entries(setups));
  next[id] = change(gameSetupOf(setups, id) ?? { ...defaultSetup });
  return next;
}

function definedOnly(partial: Partial<Setup>): Partial<Setup> {
  const kept: Partial<Setup> = {};
  if (partial.shifter !== undefined) kept.shifter = partial.shifter;
  if (partial.handbrake !== undefined) kept.handbrake = partial.handbrake;
  return kept;
}

export function setGameSetup(setups: Setups, id: string, partial: Partial<Setup>): Setups {
  return withGame(setups, id, (game) => ({ ...defaultSetup, ...game, ...definedOnly(partial) }));
}

export function setCarSetup(setups: Setups, id: string, name: string, partial: Partial<Setup> = {}): Setups {
  const cut = name.trim().slice(0, carNameLimit);
  if (cut === '') return setups;
  return withGame(setups, id, (game) => {
    const key = findCarKey(game, cut) ?? cut;
    const cars = nameMap(Object.entries(game.cars ?? {}));
    const existing = Object.hasOwn(cars, key) ? cars[key] : undefined;
    cars[key] = { ...defaultSetup, ...existing, ...definedOnly(partial) };
    return { ...game, cars };
  });
}

export function removeCar(setups: Setups, id: string, name: string): Setups {
  const game = gameSetupOf(setups, id);
  if (!game?.cars) return setups;
  return withGame(setups, id, (entry) => {
    const cars = nameMap(Object.entries(entry.cars ?? {}).filter(([key]) => key !== name));
    const next: GameSetup = { ...entry, cars };
    if (next.picked === name) delete next.picked;
    return next;
  });
}

export function pickCar(setups: Setups, id: string, name?: string | null): Setups {
  return withGame(setups, id, (game) => {
    const next: GameSetup = { ...game };
    if (name) next.picked = name;
    else delete next.picked;
    return next;
  });
}

export function recordCarId(setups: Setups, id: string, name: string, carId: string): Setups {
  const ids = gameSetupOf(setups, id)?.ids;
  if (ids && Object.hasOwn(ids, name) && ids[name] === carId) return setups;
  return withGame(setups, id, (game) => {
    const nextIds = nameMap(Object.entries(game.ids ?? {}));
    nextIds[name] = carId;
    return { ...game, ids: nextIds };
  });
}
