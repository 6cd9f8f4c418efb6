import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { SETUPS_KEY, STATS_KEY } from '../lib/storageKeys';
import { CurvePresets, curveLines, linearCurve, previewOutput } from '../device/handbrakeModel';
import { HandbrakeController } from '../device/handbrakeSession';
import { ShifterController } from '../device/shifterSession';
import { FakeHost } from '../testing/fakeHost';
import { FakeHandbrakeUnit, FakeSerialBus, FakeShifterUnit, usbPort } from '../testing/fakeSerialBus';
import { memoryStorage } from '../testing/memoryStorage';
import type { GameDetails } from './names';
import { catalogueExecutables } from './catalogue';
import { GAME_POLL_MS, GameSessionTracker, useGameSessionTracker } from './tracker';

const SHIFTER_PORT = 'COM5';
const HANDBRAKE_PORT = 'COM3';
const ACC = ['ac2-win64-shipping.exe'];
const AC = ['acs.exe'];
const BEAMNG = ['beamng.drive.x64.exe'];
/** Live input bits of each gear gate. */
const GATE: Record<number, number> = { 1: 1 << 4, 2: 1 << 3, 3: 1 << 5, 4: 1 << 2 };

/** A handbrake that reports its lever while live. */
class LeverUnit extends FakeHandbrakeUnit {
  readonly unsolicited: string[] = [];
  move(raw: number): void {
    if (this.live) this.unsolicited.push(`L ${raw} 0`);
  }
}

type Track = (event: string, properties?: Record<string, unknown>) => void;

/** The real device controllers on the fake bus, the game commands scripted, and one tracker over them. */
class Rig {
  readonly bus = new FakeSerialBus().install();
  readonly shifterUnit = new FakeShifterUnit();
  readonly handbrakeUnit = new LeverUnit();
  readonly shifter = new ShifterController({ demo: false, enabled: true, track: () => undefined });
  readonly handbrake = new HandbrakeController({ track: () => undefined });
  readonly events: { event: string; properties?: Record<string, unknown> }[] = [];
  readonly storage;
  running: string[] = [];
  details: GameDetails | null = null;
  runningFails = false;
  tracker!: GameSessionTracker;

  constructor(stored: Record<string, string> = {}) {
    this.storage = memoryStorage(stored);
    this.bus.plug(usbPort(SHIFTER_PORT, { product: 'Quorvel Dorva' }), this.shifterUnit);
    this.bus.plug(usbPort(HANDBRAKE_PORT, { product: 'Quorvel Handbrake' }), this.handbrakeUnit);
    const serial = this.bus.host.responder;
    this.bus.host.responder = (cmd, args) => {
      if (cmd === 'running_games') {
        if (this.runningFails) throw 'worker failed';
        return [...this.running];
      }
      if (cmd === 'game_details') return this.details;
      return serial(cmd, args);
    };
  }

  createTracker(demo = false, demoQuery = ''): GameSessionTracker {
    const track: Track = (event, properties) => this.events.push({ event, properties });
    this.tracker = new GameSessionTracker({ demo, track, storage: this.storage, demoQuery });
    const observe = () => this.tracker.observe(this.shifter.getSnapshot(), this.handbrake.getSnapshot());
    this.shifter.subscribe(observe);
    this.handbrake.subscribe(observe);
    observe();
    return this.tracker;
  }

  async connectDevices(which: { shifter?: boolean; handbrake?: boolean } = { shifter: true, handbrake: true }) {
    this.shifter.start();
    this.handbrake.start();
    if (which.shifter) await settle(this.shifter.connect(SHIFTER_PORT));
    if (which.handbrake) await settle(this.handbrake.connect(HANDBRAKE_PORT));
    await vi.advanceTimersByTimeAsync(600);
    this.bus.sent.length = 0;
  }

  async poll(): Promise<void> {
    await vi.advanceTimersByTimeAsync(GAME_POLL_MS);
  }

  get state() {
    return this.tracker.getSnapshot();
  }

  eventNames(): string[] {
    return this.events.map((e) => e.event);
  }

  stored(key: string) {
    const text = this.storage.items.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  }

  async gear(gear: number): Promise<void> {
    this.shifterUnit.setInputs(gear > 0 ? GATE[gear] : 0);
    await vi.advanceTimersByTimeAsync(100);
  }

  /** Moves the lever to the smallest raw reading whose output reaches `fraction`. */
  async lever(fraction: number): Promise<void> {
    const { settings, curve, curveOverride } = this.handbrake.getSnapshot();
    const shape = curveOverride ? CurvePresets[curveOverride] : curve;
    let raw = settings.calibMin;
    while (raw < settings.calibMax && previewOutput(raw, settings, shape) < fraction * 1000) raw++;
    this.handbrakeUnit.move(raw);
    await vi.advanceTimersByTimeAsync(100);
  }

  stop(): void {
    this.tracker?.stop();
    this.shifter.stop();
    this.handbrake.stop();
  }
}

async function settle<T>(operation: Promise<T>): Promise<T> {
  let done = false;
  void operation.finally(() => (done = true)).catch(() => undefined);
  for (let waited = 0; !done && waited < 5000; waited += 5) await vi.advanceTimersByTimeAsync(5);
  return operation;
}

let rig: Rig;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 15, 10, 0, 0));
});

afterEach(() => {
  rig?.stop();
  FakeHost.uninstall();
  vi.useRealTimers();
});

const accSetups = {
  acc: {
    shifter: 'sequential',
    handbrake: 'keep',
    cars: { 'BMW M4 GT3': { shifter: 'keep', handbrake: 'aggressive' }, 'Porsche 911': { shifter: 'keep', handbrake: 'progressive' } },
  },
};

describe('a scripted game run', () => {
  it('follows the session, counts and stores it, and applies and withdraws the setups', async () => {
    rig = new Rig({ [SETUPS_KEY]: JSON.stringify(accSetups) });
    await rig.connectDevices();
    const tracker = rig.createTracker();
    tracker.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.bus.host.invocations.find((i) => i.cmd === 'running_games')!.args).toEqual({
      executables: [...catalogueExecutables],
    });
    expect(rig.state.session).toBeNull();

    // The game starts: a session without time, car or track; the game's shifter setup goes to the unit.
    rig.running = ACC;
    rig.details = { car: 'bmw_m4_gt3', track: 'monza', layout: null, driving: false };
    await rig.poll();
    const startedAt = Date.now();
    expect(rig.state.session).toMatchObject({ startedAt, car: null, track: null, shifts: 0, onTrackSeconds: 0 });
    expect(rig.bus.linesTo(SHIFTER_PORT)).toContain('B 1');
    expect(rig.bus.linesTo(HANDBRAKE_PORT)).toEqual([]);
    expect(rig.stored(STATS_KEY).history).toEqual([
      expect.objectContaining({ game: 'acc', startedAt: new Date(startedAt).toISOString(), seconds: 0 }),
    ]);

    // On track: time counts, the car's handbrake preset goes in live.
    rig.details = { car: 'bmw_m4_gt3', track: 'monza', layout: 'layout_gp', driving: true };
    await rig.poll();
    expect(rig.state.session).toMatchObject({ car: 'BMW M4 GT3', lastCar: 'BMW M4 GT3', track: 'Monza · GP', driving: true });
    expect(rig.state.session!.onTrackSeconds).toBe(5);
    expect(rig.state.setupCar).toBe('BMW M4 GT3');
    expect(rig.bus.linesTo(HANDBRAKE_PORT)).toEqual(curveLines(CurvePresets.aggressive));
    expect(rig.handbrake.getSnapshot().curveOverride).toBe('aggressive');

    // Shifts in Sequential mode: gear 1 counts with its gear, the paddle gate 3 without; pulls per rise.
    await vi.advanceTimersByTimeAsync(600);
    expect(rig.shifter.getSnapshot().activeLayer).toBe(1);
    for (const gear of [1, 0, 3, 0, 3, 0]) await rig.gear(gear);
    for (const level of [0.6, 0.3, 0.1, 0.9, 0]) await rig.lever(level);
    expect(rig.state.session).toMatchObject({ shifts: 3, pulls: 2 });

    // In the menus: no car or track, the last car still decides the setup.
    rig.details = null;
    await rig.poll();
    expect(rig.state.session).toMatchObject({ car: null, track: null, driving: false, lastCar: 'BMW M4 GT3' });
    expect(rig.state.setupCar).toBe('BMW M4 GT3');

    // Another car: its own preset replaces the first.
    rig.bus.sent.length = 0;
    rig.details = { car: 'porsche_911', track: 'monza', layout: null, driving: true };
    await rig.poll();
    expect(rig.state.session).toMatchObject({ car: 'Porsche 911', track: 'Monza' });
    expect(rig.bus.linesTo(HANDBRAKE_PORT)).toEqual(curveLines(CurvePresets.progressive));

    // The game ends: two polls are tolerated, the third ends the session and withdraws the preset.
    rig.bus.sent.length = 0;
    rig.running = [];
    await rig.poll();
    await rig.poll();
    expect(rig.state.session).not.toBeNull();
    expect(rig.eventNames()).not.toContain('game_ended');
    await rig.poll();
    expect(rig.state.session).toBeNull();
    expect(rig.bus.linesTo(HANDBRAKE_PORT)).toEqual(curveLines(linearCurve()));
    expect(rig.handbrake.getSnapshot().curveOverride).toBeNull();
    expect(rig.bus.linesTo(SHIFTER_PORT).filter((line) => line.startsWith('B'))).toEqual([]);

    expect(rig.events).toEqual([
      { event: 'game_started', properties: { game: 'acc' } },
      { event: 'game_profile_applied', properties: { game: 'acc', profile: 'sequential', car: false } },
      { event: 'game_on_track', properties: { game: 'acc', car: 'BMW M4 GT3', track: 'Monza · GP' } },
      { event: 'game_on_track', properties: { game: 'acc', car: 'Porsche 911', track: 'Monza' } },
      {
        event: 'game_ended',
        properties: { game: 'acc', car: 'Porsche 911', track: 'Monza', minutes: 1, on_track_minutes: 0, shifts: 3, pulls: 2 },
      },
    ]);

    // What was stored: 15 s over three counted polls (the misses count nothing), 10 s of them on track.
    const stats = rig.stored(STATS_KEY);
    expect(stats.games.acc).toMatchObject({
      seconds: 15,
      sessions: 1,
      shifts: 3,
      pulls: 2,
      gears: { '1': 1 },
      onTrack: 10,
      longest: 15,
      cars: { 'BMW M4 GT3': 5, 'Porsche 911': 5 },
      tracks: { 'Monza · GP': 5, Monza: 5 },
    });
    expect(stats.history.at(-1)).toMatchObject({ seconds: 15, onTrack: 10, shifts: 3, pulls: 2, car: 'Porsche 911', track: 'Monza' });
    expect(stats.days).toEqual({ '2026-06-15': 15 });
    expect(rig.stored(SETUPS_KEY)).toEqual(accSetups);
  });

  it('writes nothing in demo mode', async () => {
    rig = new Rig({ [SETUPS_KEY]: JSON.stringify(accSetups) });
    const written = vi.spyOn(rig.storage, 'setItem');
    await rig.connectDevices();
    const tracker = rig.createTracker(true, '?preview=1&idle=1');
    tracker.start();
    rig.running = ACC;
    rig.details = { car: 'bmw_m4_gt3', track: 'monza', layout: null, driving: true };
    await rig.poll();
    await rig.poll();
    for (const gear of [1, 0, 2]) await rig.gear(gear);
    await rig.lever(0.9);
    tracker.setCarSetup('acc', 'BMW M4 GT3', { handbrake: 'linear' });
    tracker.resetStats();
    rig.running = [];
    for (let i = 0; i < 3; i++) await rig.poll();
    expect(rig.eventNames()).toContain('game_ended');
    expect(written).not.toHaveBeenCalled();
  });
});

describe('sessions', () => {
  async function started(running = ACC): Promise<void> {
    rig = new Rig();
    rig.createTracker().start();
    rig.running = running;
    await rig.poll();
    expect(rig.state.session).not.toBeNull();
  }

  it('outlasts two missed polls without counting them', async () => {
    await started();
    await rig.poll();
    rig.running = [];
    await rig.poll();
    rig.runningFails = true;
    await rig.poll();
    rig.runningFails = false;
    rig.running = ACC;
    await rig.poll();
    expect(rig.eventNames()).toEqual(['game_started']);
    expect(rig.state.stats.games.acc.seconds).toBe(10);
  });

  it('publishes nothing while no game runs, and the start and end of one', async () => {
    rig = new Rig();
    rig.createTracker().start();
    let published = 0;
    rig.tracker.subscribe(() => (published += 1));
    for (let i = 0; i < 4; ++i) await rig.poll();
    rig.runningFails = true;
    await rig.poll();
    expect(published).toBe(0);
    rig.runningFails = false;
    rig.running = ACC;
    await rig.poll();
    expect(published).toBe(1);
    rig.running = [];
    for (let i = 0; i < 3; ++i) await rig.poll();
    expect(rig.state.session).toBeNull();
    const ended = published;
    for (let i = 0; i < 3; ++i) await rig.poll();
    expect(published).toBe(ended);
  });

  it('counts no time for a poll long after the previous one', async () => {
    await started();
    vi.setSystemTime(Date.now() + 10 * 60 * 1000);
    await rig.poll();
    expect(rig.state.session).not.toBeNull();
    expect(rig.state.stats.games.acc.seconds).toBe(0);
    await rig.poll();
    expect(rig.state.stats.games.acc.seconds).toBe(5);
  });

  it('switches to another game at once', async () => {
    await started();
    rig.running = ['acs.exe'];
    await rig.poll();
    expect(rig.state.session!.game.id).toBe('assetto-corsa');
    expect(rig.eventNames()).toEqual(['game_started', 'game_ended', 'game_started']);
    expect(rig.events[1].properties).toMatchObject({ game: 'acc', on_track_minutes: 0 });
    expect(rig.state.stats.history!.map((entry) => entry.game)).toEqual(['acc', 'assetto-corsa']);
  });

  it('keeps the running game while another catalogue game starts', async () => {
    await started(['wrc.exe']);
    rig.running = ['acs.exe', 'wrc.exe'];
    await rig.poll();
    expect(rig.state.session!.game.id).toBe('ea-wrc');
    expect(rig.eventNames()).toEqual(['game_started']);
  });

  it('leaves out the on-track minutes for a game without telemetry', async () => {
    await started(['wrc.exe']);
    rig.running = [];
    for (let i = 0; i < 3; i++) await rig.poll();
    expect(rig.events.at(-1)!.properties).toEqual({ game: 'ea-wrc', car: null, track: null, minutes: 0, shifts: 0, pulls: 0 });
    expect(rig.bus.host.commands()).not.toContain('game_details');
  });

  it('records the telemetry id of a car that has pictures', async () => {
    await started(AC);
    rig.details = { car: 'ks_lancia_delta', track: 'mugello', layout: null, driving: true };
    await rig.poll();
    expect(rig.state.setups['assetto-corsa'].ids).toEqual({ 'Lancia Delta': 'ks_lancia_delta' });
    expect(rig.stored(SETUPS_KEY)['assetto-corsa'].ids).toEqual({ 'Lancia Delta': 'ks_lancia_delta' });
  });

  it('ends the session when the page is hidden and when the tracker stops', async () => {
    await started();
    window.dispatchEvent(new Event('pagehide'));
    expect(rig.state.session).toBeNull();
    expect(rig.eventNames()).toEqual(['game_started', 'game_ended']);
    await rig.poll();
    expect(rig.state.session).not.toBeNull();
    rig.tracker.stop();
    expect(rig.eventNames()).toEqual(['game_started', 'game_ended', 'game_started', 'game_ended']);
    window.dispatchEvent(new Event('pagehide'));
    await rig.poll();
    expect(rig.eventNames()).toHaveLength(4);
  });

  it('drops a poll that completes after the tracker stopped', async () => {
    rig = new Rig();
    rig.running = ACC;
    rig.bus.host.responder = (() => {
      const inner = rig.bus.host.responder;
      return (cmd, args) =>
        cmd === 'running_games' ? new Promise((resolve) => setTimeout(() => resolve(ACC), 1000)) : inner(cmd, args);
    })();
    rig.createTracker().start();
    rig.tracker.stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(rig.state.session).toBeNull();
    expect(rig.events).toEqual([]);
    expect(rig.stored(STATS_KEY)).toBeUndefined();
  });
});

describe('counting', () => {
  async function running(): Promise<void> {
    rig = new Rig();
    await rig.connectDevices();
    rig.createTracker().start();
    rig.running = ['wrc.exe'];
    await rig.poll();
  }

  it('counts every engagement in Normal mode, with its gear', async () => {
    await running();
    for (const gear of [3, 0, 3, 4, 0]) await rig.gear(gear);
    expect(rig.state.session!.shifts).toBe(3);
    expect(rig.state.stats.games['ea-wrc'].gears).toEqual({ '3': 2, '4': 1 });
  });

  it('counts the Sequential paddles as shifts without a gear', async () => {
    await running();
    await settle(rig.shifter.setSequential(true));
    await vi.advanceTimersByTimeAsync(600);
    for (let i = 0; i < 10; i++) {
      await rig.gear(3);
      await rig.gear(0);
    }
    expect(rig.state.session!.shifts).toBe(10);
    expect(rig.state.stats.games['ea-wrc'].gears).toEqual({});
  });

  it('counts no pull for a lever held while the session starts until it is released', async () => {
    rig = new Rig();
    await rig.connectDevices();
    rig.createTracker().start();
    await rig.lever(0.6);
    rig.running = ['wrc.exe'];
    await rig.poll();
    await rig.lever(0.7);
    expect(rig.state.session!.pulls).toBe(0);
    await rig.lever(0.2);
    await rig.lever(0.6);
    expect(rig.state.session!.pulls).toBe(1);
    expect(rig.state.stats.games['ea-wrc'].pulls).toBe(1);
  });

  it('counts nothing without a session', async () => {
    rig = new Rig();
    await rig.connectDevices();
    rig.createTracker().start();
    await rig.gear(2);
    await rig.lever(0.9);
    expect(rig.state.stats.games).toEqual({});
    expect(rig.storage.items.has(STATS_KEY)).toBe(false);
  });
});

describe('setups', () => {
  async function session(setups: object, running = ACC, devices = { shifter: true, handbrake: true }): Promise<void> {
    rig = new Rig({ [SETUPS_KEY]: JSON.stringify(setups) });
    await rig.connectDevices(devices);
    rig.createTracker().start();
    rig.running = running;
    await rig.poll();
    await vi.advanceTimersByTimeAsync(600);
  }
  const modeLines = () => rig.bus.linesTo(SHIFTER_PORT).filter((line) => line.startsWith('B'));

  it('switches back to the unit\'s own mode when the game goes back to keep', async () => {
    await session({ acc: { shifter: 'sequential', handbrake: 'keep' } });
    expect(modeLines()).toEqual(['B 1']);
    rig.tracker.setGameSetup('acc', { shifter: 'keep' });
    await vi.advanceTimersByTimeAsync(600);
    expect(modeLines()).toEqual(['B 1', 'B 0']);
    expect(rig.events.filter((e) => e.event === 'game_profile_applied').map((e) => e.properties!.profile)).toEqual([
      'sequential',
      'keep',
    ]);
  });

  it('applies the setups when the devices connect during a session, and nothing when they leave', async () => {
    await session({ acc: { shifter: 'normal', handbrake: 'progressive' } }, ACC, { shifter: false, handbrake: false });
    expect(rig.eventNames()).toEqual(['game_started']);
    await settle(rig.shifter.connect(SHIFTER_PORT));
    await settle(rig.handbrake.connect(HANDBRAKE_PORT));
    expect(modeLines()).toEqual(['B 0']);
    expect(rig.handbrake.getSnapshot().curveOverride).toBe('progressive');
    expect(rig.handbrakeUnit.curve).toEqual(CurvePresets.progressive);
    rig.bus.sent.length = 0;
    await settle(rig.shifter.disconnect());
    await settle(rig.handbrake.disconnect());
    expect(rig.bus.sent.map((s) => s.line)).toEqual(['M 0', 'M 0']);
    await settle(rig.shifter.connect(SHIFTER_PORT));
    await settle(rig.handbrake.connect(HANDBRAKE_PORT));
    expect(modeLines()).toEqual(['B 0']);
    expect(rig.handbrake.getSnapshot().curveOverride).toBe('progressive');
  });

  it('applies the picked car of a game without telemetry, also one named "__proto__"', async () => {
    await session({ beamng: { shifter: 'normal', handbrake: 'keep' } }, BEAMNG);
    expect(modeLines()).toEqual(['B 0']);
    rig.tracker.setCarSetup('beamng', '__proto__', { shifter: 'sequential', handbrake: 'linear' });
    rig.tracker.pickCar('beamng', '__proto__');
    await vi.advanceTimersByTimeAsync(600);
    expect(rig.state.setupCar).toBe('__proto__');
    expect(modeLines()).toEqual(['B 0', 'B 1']);
    expect(rig.handbrake.getSnapshot().curveOverride).toBe('linear');
    expect(rig.stored(SETUPS_KEY).beamng).toEqual({
      shifter: 'normal',
      handbrake: 'keep',
      cars: { ['__proto__']: { shifter: 'sequential', handbrake: 'linear' } },
      picked: '__proto__',
    });
  });

  it('saves the present state of the connected devices only into the car', async () => {
    await session({ beamng: { shifter: 'keep', handbrake: 'keep', picked: 'Gavril', cars: { Gavril: { shifter: 'keep', handbrake: 'aggressive' } } } }, BEAMNG, {
      shifter: true,
      handbrake: false,
    });
    await settle(rig.shifter.setSequential(true));
    await vi.advanceTimersByTimeAsync(600);
    expect(rig.state.currentSetup).toEqual({ shifter: 'sequential' });
    rig.tracker.saveCurrentSetup();
    expect(rig.state.setups.beamng.cars!.Gavril).toEqual({ shifter: 'sequential', handbrake: 'aggressive' });
  });

  it('describes the devices\' present state', async () => {
    rig = new Rig();
    rig.createTracker();
    expect(rig.state.currentSetup).toEqual({});
    await rig.connectDevices();
    expect(rig.state.currentSetup).toEqual({ shifter: 'normal', handbrake: 'linear' });
    rig.handbrakeUnit.curve = [0, 5, 20, 30, 40, 50, 60, 70, 80, 90, 100];
    await settle(rig.handbrake.connect(HANDBRAKE_PORT));
    expect(rig.state.currentSetup).toEqual({ shifter: 'normal' });
    await settle(rig.handbrake.overrideCurve('progressive'));
    expect(rig.state.currentSetup).toEqual({ shifter: 'normal', handbrake: 'progressive' });
  });

  it('resets the statistics and writes the empty store', async () => {
    await session({});
    rig.tracker.resetStats();
    expect(rig.stored(STATS_KEY)).toEqual({ version: 1, games: {} });
    expect(rig.state.session).not.toBeNull();
  });
});

describe('demo mode', () => {
  it.each([
    ['', 'acc', 'sequential', true],
    ['?preview=1&game=ac', 'assetto-corsa', 'normal', true],
    ['?preview=1&game=beamng', 'beamng', 'normal', true],
  ])('%j starts its session and sets the simulated shifter', (query, game, profile, car) => {
    FakeHost.uninstall();
    const shifter = new ShifterController({ demo: true, enabled: true, track: () => undefined });
    const events: { event: string; properties?: Record<string, unknown> }[] = [];
    const storage = memoryStorage();
    const tracker = new GameSessionTracker({ demo: true, demoQuery: query, storage, track: (event, properties) => void events.push({ event, properties }) });
    shifter.subscribe(() => tracker.observe(shifter.getSnapshot(), null));
    shifter.setSequential(profile !== 'sequential');
    tracker.observe(shifter.getSnapshot(), null);
    tracker.start();
    expect(tracker.getSnapshot().session!.game.id).toBe(game);
    expect(shifter.getSnapshot().activeLayer).toBe(profile === 'sequential' ? 1 : 0);
    expect(events.find((e) => e.event === 'game_profile_applied')!.properties).toEqual({ game, profile, car });
    expect(tracker.getSnapshot().stats.history).toHaveLength(8);
    // The demo unit starts in gear 3, which counts as a shift of the running session.
    expect(tracker.getSnapshot().session!.shifts).toBe({ acc: 413, 'assetto-corsa': 215, beamng: 97 }[game]);
    tracker.stop();
    expect(storage.items.size).toBe(0);
  });

  it('makes no poll outside the desktop host', async () => {
    FakeHost.uninstall();
    const tracker = new GameSessionTracker({ demo: true, demoQuery: '?preview=1&idle=1', track: () => undefined, storage: null });
    tracker.start();
    await vi.advanceTimersByTimeAsync(3 * GAME_POLL_MS);
    expect(tracker.getSnapshot().session).toBeNull();
    expect(tracker.getSnapshot().setups.acc.cars!['BMW M4 GT3'].shifter).toBe('sequential');
    tracker.stop();
  });
});

describe('as a hook', () => {
  it('follows the devices it is given and stops with the page', async () => {
    rig = new Rig();
    const events: string[] = [];
    const shifterAt = (activeGear: number) => ({
      connected: true,
      configReady: true,
      activeGear,
      activeLayer: 0,
      setSequential: () => undefined,
    });
    rig.running = ['wrc.exe'];
    const hook = renderHook(({ gear }) => useGameSessionTracker({ shifter: shifterAt(gear), handbrake: null, demo: false, track: (e) => void events.push(e) }), {
      initialProps: { gear: -1 },
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.session!.game.id).toBe('ea-wrc');
    hook.rerender({ gear: 2 });
    expect(hook.result.current.session!.shifts).toBe(1);
    hook.unmount();
    expect(events).toEqual(['game_started', 'game_ended']);
  });

  it('keeps polling after the strict-mode remount', async () => {
    rig = new Rig();
    rig.running = ['wrc.exe'];
    const hook = renderHook(() => useGameSessionTracker({ shifter: null, handbrake: null, demo: false, track: () => undefined }), {
      wrapper: StrictMode,
    });
    await act(() => vi.advanceTimersByTimeAsync(GAME_POLL_MS));
    expect(hook.result.current.session!.game.id).toBe('ea-wrc');
    hook.unmount();
  });
});
