// The game session tracker: every 5 s it asks the back end which catalogue games run, reads car, track
// and driving state where a game has telemetry, turns that into sessions, counts time, shifts and
// handbrake pulls into the statistics and applies the per-game and per-car setups to the devices.
// It is the only writer of the statistics and setups stores. A plain class (timers and host calls, no
// React); `useGameSessionTracker` is the hook the app frame creates once.
import { useEffect } from 'react';
import { gameDetails, isDesktopHost, runningGames } from '../bridge';
import { presetOfCurve, type CurvePresetName } from '../device/handbrakeModel';
import { Store, useController, type Controller } from '../lib/store';
import {
  catalogueExecutables,
  gamesFromExecutables,
  hasCarPictures,
  pickCurrentGame,
  type Game,
} from './catalogue';
import { demoSession, demoSetups, demoStats } from './demo';
import { detailsView, type DetailsView, type GameDetails } from './names';
import { newSession, type GameSession } from './session';
import * as setupStore from './setups';
import type { Setup, Setups } from './setups';
import {
  acceptElapsed,
  addDrivingTime,
  addPull,
  addShift,
  emptyStats,
  loadStats,
  pullDetector,
  saveStats,
  startSession,
  type DrivingStats,
} from './statistics';

export type { GameSession };

/** What the tracker reads of the shifter controller. */
export interface TrackedShifter {
  connected: boolean;
  configReady: boolean;
  /** While the controller reads or saves it ignores a mode switch, so the tracker waits. */
  reading?: boolean;
  saving?: boolean;
  activeGear: number;
  activeLayer: number;
  setSequential(sequential: boolean): unknown;
}

/** What the tracker reads of the handbrake controller. */
export interface TrackedHandbrake {
  connected: boolean;
  configReady: boolean;
  /** While the controller reads or saves it ignores a curve override, so the tracker waits. */
  reading?: boolean;
  saving?: boolean;
  /** The lever's output, 0 to 1000. */
  preview: number;
  curve: readonly number[];
  curveOverride: CurvePresetName | null;
  overrideCurve(name: CurvePresetName | null): unknown;
}

export type TrackEvent = (event: string, properties?: Record<string, unknown>) => void;

export interface GameSessionTrackerOptions {
  demo: boolean;
  /** The analytics sink. */
  track: TrackEvent;
  /** The address query that picks the demo session; the page's own by default. */
  demoQuery?: string;
  /** Where the stores live; the page's local storage by default. */
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
}

export interface GameSessionTrackerResult {
  session: GameSession | null;
  stats: DrivingStats;
  setups: Setups;
  setupCar: string | null;
  currentSetup: Partial<Setup>;
  setGameSetup(id: string, partial: Partial<Setup>): void;
  setCarSetup(id: string, car: string, partial: Partial<Setup>): void;
  removeCar(id: string, car: string): void;
  pickCar(id: string, car: string | null): void;
  saveCurrentSetup(): void;
  resetStats(): void;
}

export const GAME_POLL_MS = 5000;
/** Polls without the game that a running session outlasts. */
export const MISSES_TOLERATED = 2;

interface PollDetails {
  view: DetailsView;
  carId: string | null;
}

const NO_DETAILS: PollDetails = { view: { car: null, track: null, driving: false }, carId: null };

function storageOf(options: GameSessionTrackerOptions) {
  if (options.storage !== undefined) return options.storage;
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Calls a device operation whose failure is the device controller's own business. */
function settle(call: () => unknown): void {
  try {
    void Promise.resolve(call()).catch(() => undefined);
  } catch {
    // Reported by the controller itself.
  }
}

/** Read and not busy with a read or a save: a device call now is taken, not ignored. */
function ready(device: { configReady: boolean; reading?: boolean; saving?: boolean }): boolean {
  return device.configReady && !device.reading && !device.saving;
}

function sameSetup(a: Partial<Setup>, b: Partial<Setup>): boolean {
  return a.shifter === b.shifter && a.handbrake === b.handbrake;
}

export class GameSessionTracker implements Controller<GameSessionTrackerResult> {
  private readonly demo: boolean;
  private readonly track: TrackEvent;
  private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null;

  private stats: DrivingStats;
  private setups: Setups;
  private session: GameSession | null;
  private readonly store: Store<GameSessionTrackerResult>;

  private lastPollAt = Date.now();
  private misses = 0;
  private lastGear = -1;
  private readonly detectPull = pullDetector(0.5, 0.2);
  private lastPullValue: number | null = null;
  private shifterApplied: setupStore.ShifterSetup = 'keep';
  /** The shifter's own mode before the tracker first changed it: true for Sequential. */
  private shifterOwnMode = false;
  private handbrakeApplied: setupStore.HandbrakeSetup = 'keep';
  private shifter: TrackedShifter | null = null;
  private handbrake: TrackedHandbrake | null = null;

  private running = false;
  /** Bumped by every stop, so polls still in flight know they are stale. */
  private generation = 0;
  private pollTimer: ReturnType<typeof setInterval> | null = null;

  constructor(options: GameSessionTrackerOptions) {
    this.demo = options.demo;
    this.track = options.track;
    this.storage = this.demo ? null : storageOf(options);
    if (this.demo) {
      const now = Date.now();
      this.stats = demoStats(now);
      this.setups = demoSetups();
      this.session = demoSession(options.demoQuery ?? globalThis.location?.search ?? '', now);
    } else {
      this.stats = loadStats(this.storage);
      this.setups = setupStore.loadSetups(this.storage);
      this.session = null;
    }
    this.store = new Store(this.buildResult());
  }

  // ---- lifetime and publication ----

  /** Starts polling (in the desktop host only) and follows the page being hidden. */
  start(): void {
    if (this.running) return;
    this.running = true;
    globalThis.addEventListener?.('pagehide', this.onPageHide);
    if (!isDesktopHost()) return;
    const generation = this.generation;
    void this.poll(generation);
    this.pollTimer = setInterval(() => void this.poll(generation), GAME_POLL_MS);
  }

  /** Stops polling and ends the running session; polls in flight change nothing when they complete. */
  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    globalThis.removeEventListener?.('pagehide', this.onPageHide);
    if (this.session) {
      this.endSession();
      this.publish();
    }
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): GameSessionTrackerResult => this.store.getSnapshot();

  private setupCar(): string | null {
    if (!this.session) return null;
    return setupStore.setupCarFor(this.setups, this.session.game, this.session.lastCar);
  }

  private currentSetup(): Partial<Setup> {
    const shifter = this.shifter;
    const handbrake = this.handbrake;
    const sequential = shifter?.connected && shifter.configReady ? shifter.activeLayer === 1 : null;
    const preset =
      handbrake?.connected && handbrake.configReady ? (handbrake.curveOverride ?? presetOfCurve(handbrake.curve)) : null;
    return setupStore.currentSetupOf(sequential, preset);
  }

  private buildResult(): GameSessionTrackerResult {
    return {
      session: this.session,
      stats: this.stats,
      setups: this.setups,
      setupCar: this.setupCar(),
      currentSetup: this.currentSetup(),
      setGameSetup: this.setGameSetup,
      setCarSetup: this.setCarSetup,
      removeCar: this.removeCar,
      pickCar: this.pickCar,
      saveCurrentSetup: this.saveCurrentSetup,
      resetStats: this.resetStats,
    };
  }

  private publish(): void {
    this.store.publish(this.buildResult());
  }

  // ---- the one update step of each store: from the latest value, written at once outside demo ----

  private updateStats(change: (stats: DrivingStats) => DrivingStats): void {
    this.stats = change(this.stats);
    if (!this.demo) saveStats(this.stats, this.storage);
  }

  private updateSetups(change: (setups: Setups) => Setups): void {
    const next = change(this.setups);
    if (next === this.setups) return;
    this.setups = next;
    if (!this.demo) setupStore.saveSetups(this.setups, this.storage);
  }

  // ---- polling ----

  private async runningGames(): Promise<string[]> {
    try {
      return await runningGames(catalogueExecutables);
    } catch {
      return [];
    }
  }

  private async readGameDetails(game: Game | undefined): Promise<PollDetails> {
    if (!game?.telemetry) return NO_DETAILS;
    const answer = await gameDetails(game.telemetry).catch((): GameDetails | null => null);
    return { view: detailsView(answer), carId: typeof answer?.car === 'string' ? answer.car : null };
  }

  private async poll(generation: number): Promise<void> {
    const running = await this.runningGames();
    if (generation !== this.generation) return;
    const game = pickCurrentGame(gamesFromExecutables(running), this.session?.game);
    const details = await this.readGameDetails(game);
    if (generation !== this.generation) return;

    const now = Date.now();
    const elapsed = acceptElapsed((now - this.lastPollAt) / 1000);
    this.lastPollAt = now;

    const session = this.session;
    if (session && !game) {
      this.misses++;
      if (this.misses <= MISSES_TOLERATED) return;
    }
    this.misses = 0;
    // No game then and none now: every poll of an idle day would render the page again for nothing.
    if (!session && !game) return;

    if (session && game && game.id === session.game.id) {
      this.continueSession(session, elapsed, details, now);
    } else {
      if (session) this.endSession();
      if (game) this.beginSession(game, now);
    }
    this.publish();
    this.applySetups();
  }

  private continueSession(session: GameSession, elapsed: number, { view, carId }: PollDetails, now: number): void {
    const id = session.game.id;
    this.updateStats((stats) => addDrivingTime(stats, id, elapsed, view, now));
    let next = view.driving ? { ...session, onTrackSeconds: session.onTrackSeconds + elapsed } : session;
    if (view.car !== next.car || view.track !== next.track || view.driving !== next.driving) {
      const changedPlace = view.car !== next.car || view.track !== next.track;
      next = { ...next, car: view.car, track: view.track, driving: view.driving, lastCar: view.car ?? next.lastCar };
      if (hasCarPictures(session.game) && view.car !== null && carId !== null) {
        const car = view.car;
        this.updateSetups((setups) => setupStore.recordCarId(setups, id, car, carId));
      }
      if (changedPlace && (view.car !== null || view.track !== null)) {
        this.track('game_on_track', { game: id, car: view.car, track: view.track });
      }
    }
    this.session = next;
  }

  private beginSession(game: Game, now: number): void {
    this.session = newSession(game, now);
    this.updateStats((stats) => startSession(stats, game.id, now));
    this.track('game_started', { game: game.id });
  }

  private endSession(): void {
    const session = this.session;
    if (!session) return;
    this.session = null;
    const properties: Record<string, unknown> = {
      game: session.game.id,
      car: session.car,
      track: session.track,
      minutes: Math.round((Date.now() - session.startedAt) / 60000),
    };
    if (session.game.telemetry !== undefined) properties.on_track_minutes = Math.round(session.onTrackSeconds / 60);
    properties.shifts = session.shifts;
    properties.pulls = session.pulls;
    this.track('game_ended', properties);
  }

  private onPageHide = (): void => {
    if (!this.session) return;
    this.endSession();
    this.publish();
    this.applySetups();
  };

  // ---- the devices: counting and setups ----

  /** Takes the devices' latest state (the frame calls it after every render) and reacts to changes. */
  observe(shifter: TrackedShifter | null, handbrake: TrackedHandbrake | null): void {
    this.shifter = shifter;
    this.handbrake = handbrake;
    if (shifter) this.countShift(shifter.activeGear, shifter.activeLayer);
    this.countPull(handbrake?.connected ? handbrake.preview / 1000 : 0);
    this.applySetups();
    if (!sameSetup(this.getSnapshot().currentSetup, this.currentSetup())) this.publish();
  }

  private countShift(gear: number, layer: number): void {
    const previous = this.lastGear;
    this.lastGear = gear;
    const session = this.session;
    if (!session || gear <= 0 || gear === previous) return;
    // In Sequential mode the gates of gears 3 and 4 are the up and down paddles: shifts, but no gear.
    const paddle = layer === 1 && (gear === 3 || gear === 4);
    this.session = { ...session, shifts: session.shifts + 1 };
    this.updateStats((stats) => addShift(stats, session.game.id, paddle ? null : gear));
    this.publish();
  }

  private countPull(value: number): void {
    if (value === this.lastPullValue) return;
    this.lastPullValue = value;
    if (!this.detectPull(value)) return;
    const session = this.session;
    if (!session) return;
    this.session = { ...session, pulls: session.pulls + 1 };
    this.updateStats((stats) => addPull(stats, session.game.id));
    this.publish();
  }

  private effectiveSetup(): Setup {
    if (!this.session) return { ...setupStore.defaultSetup };
    return setupStore.effectiveSetup(this.setups, this.session.game.id, this.setupCar());
  }

  private applySetups(): void {
    if (!this.running && this.generation > 0) return;
    this.applyShifterSetup();
    this.applyHandbrakeSetup();
  }

  private applyShifterSetup(): void {
    const shifter = this.shifter;
    const session = this.session;
    if (!shifter) return;
    if (!session || !shifter.connected) {
      this.shifterApplied = 'keep';
      return;
    }
    const effective = this.effectiveSetup().shifter;
    if (!ready(shifter) || effective === this.shifterApplied) return;
    if (this.shifterApplied === 'keep') this.shifterOwnMode = shifter.activeLayer === 1;
    this.shifterApplied = effective;
    const sequential = effective === 'keep' ? this.shifterOwnMode : effective === 'sequential';
    settle(() => shifter.setSequential(sequential));
    this.track('game_profile_applied', { game: session.game.id, profile: effective, car: this.setupCar() !== null });
  }

  private applyHandbrakeSetup(): void {
    const handbrake = this.handbrake;
    if (!handbrake) return;
    if (!handbrake.connected) {
      this.handbrakeApplied = 'keep';
      return;
    }
    const effective = this.effectiveSetup().handbrake;
    if (!ready(handbrake) || effective === this.handbrakeApplied) return;
    this.handbrakeApplied = effective;
    const preset = effective === 'keep' ? null : effective;
    settle(() => handbrake.overrideCurve(preset));
  }

  // ---- operations ----

  private editSetups(change: (setups: Setups) => Setups): void {
    this.updateSetups(change);
    this.publish();
    this.applySetups();
  }

  setGameSetup = (id: string, partial: Partial<Setup>): void =>
    this.editSetups((setups) => setupStore.setGameSetup(setups, id, partial));

  setCarSetup = (id: string, car: string, partial: Partial<Setup>): void =>
    this.editSetups((setups) => setupStore.setCarSetup(setups, id, car, partial));

  removeCar = (id: string, car: string): void => this.editSetups((setups) => setupStore.removeCar(setups, id, car));

  pickCar = (id: string, car: string | null): void => this.editSetups((setups) => setupStore.pickCar(setups, id, car));

  saveCurrentSetup = (): void => {
    const session = this.session;
    const car = this.setupCar();
    if (!session || car === null) return;
    const current = this.currentSetup();
    this.editSetups((setups) => setupStore.setCarSetup(setups, session.game.id, car, current));
  };

  resetStats = (): void => {
    this.updateStats(() => emptyStats());
    this.publish();
  };
}

export interface GameSessionTrackerProps {
  shifter: TrackedShifter | null;
  handbrake: TrackedHandbrake | null;
  demo: boolean;
  track: TrackEvent;
}

/** The tracker as a hook: created once, for the life of the page, over the two device controllers. */
export function useGameSessionTracker({ shifter, handbrake, demo, track }: GameSessionTrackerProps): GameSessionTrackerResult {
  const [result, tracker] = useController(() => new GameSessionTracker({ demo, track }));
  useEffect(() => {
    tracker.observe(shifter, handbrake);
  }, [tracker, shifter, handbrake]);
  return result;
}
