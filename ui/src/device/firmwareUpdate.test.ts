import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSyncExternalStore } from 'react';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { FakeSerialBus, FakeShifterUnit, shifterIdentityLine, usbPort } from '../testing/fakeSerialBus';
import type { FirmwarePhase, FirmwareProgress } from './firmwareModel';
import {
  FirmwareUpdateController,
  NOT_BACK_MESSAGE,
  flashWithProgress,
  loadFirmwareImage,
  useFirmwareUpdater,
} from './firmwareUpdate';
import { ShifterController } from './shifterSession';

// Generous: a loaded machine can take seconds to reach the first test of the file.
vi.setConfig({ testTimeout: 30_000 });

const UID = '3c9e41d07a52b86f0e1d4a97';
const DORVA_IMAGE = new Uint8Array(readFileSync(join(__dirname, '../../firmware/shifter-dorva.bin')));
const NOT_APPEARING = 'The unit did not appear in update mode. Unplug it, plug it back in and try again.';
const STOPPED_ANSWERING = 'The unit stopped answering during the update. Unplug it, plug it back in and try again.';

/**
 * The unit's USB updater as the back end drives it: "U" takes the unit off its serial port; a flash
 * emits waiting, one writing event per block (10 ms apart) and restarting, and the unit then comes back
 * on a serial port with the version its image announces.
 */
class UpdaterScript {
  inUpdater = false;
  appears = true;
  /** Blocks acknowledged before the unit falls silent; null: all of them. */
  silentAfter: number | null = null;
  /** Where and as what the unit comes back; null: it does not. */
  comesBack: { port: string; version: string; uid?: string } | null = { port: 'COM7', version: '0.6' };
  images: number[][] = [];

  constructor(
    private readonly bus: FakeSerialBus,
    private unit: FakeShifterUnit,
    port: string,
  ) {
    unit.replaceReply = (line) => {
      if (line !== 'U') return undefined;
      this.inUpdater = true;
      // The unit leaves once its answer is out; the page never reads it.
      queueMicrotask(() => bus.unplug(port));
      return ['OK updater'];
    };
    const serial = bus.host.responder;
    bus.host.responder = (cmd, args) => (cmd === 'flash_firmware' ? this.flash(args.image as number[]) : serial(cmd, args));
  }

  private async flash(image: number[]): Promise<null> {
    this.images.push(image);
    const total = Math.ceil(image.length / 1024);
    const emit = (progress: FirmwareProgress) => this.bus.host.emit('firmware-progress', progress);
    emit({ stage: 'waiting', done: 0, total });
    if (!this.inUpdater || !this.appears) {
      await sleep(15_000);
      throw NOT_APPEARING;
    }
    for (let done = 1; done <= total; done++) {
      await sleep(10);
      if (this.silentAfter !== null && done > this.silentAfter) {
        await sleep(3000);
        throw STOPPED_ANSWERING;
      }
      emit({ stage: 'writing', done, total });
    }
    emit({ stage: 'restarting', done: total, total });
    this.inUpdater = false;
    if (this.comesBack) {
      const { port, version, uid = UID } = this.comesBack;
      this.unit = new FakeShifterUnit(shifterIdentityLine({ version, uid }));
      setTimeout(() => this.bus.plug(usbPort(port, { serialNumber: uid.toUpperCase() }), this.unit), 1500);
    }
    return null;
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

let bus: FakeSerialBus;
let unit: FakeShifterUnit;
let updater: UpdaterScript;
let shifter: ShifterController;
let events: [string, unknown][];
let fetched: string[];
let served: { status: number; body: Uint8Array };

beforeEach(() => {
  vi.useFakeTimers();
  bus = new FakeSerialBus().install();
  unit = new FakeShifterUnit(shifterIdentityLine({ version: '0.5', uid: UID }));
  bus.plug(usbPort('COM3', { serialNumber: UID }), unit);
  updater = new UpdaterScript(bus, unit, 'COM3');
  events = [];
  fetched = [];
  served = { status: 200, body: DORVA_IMAGE };
  vi.stubGlobal('fetch', async (path: string) => {
    fetched.push(path);
    const { status, body } = served;
    return { ok: status >= 200 && status < 300, status, arrayBuffer: async () => body.slice().buffer };
  });
  shifter = new ShifterController({ demo: false, enabled: true, track: () => undefined });
  shifter.start();
});

afterEach(() => {
  shifter.stop();
  FakeHost.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function connectedFlow(): Promise<{ flow: FirmwareUpdateController; phases: FirmwarePhase[] }> {
  const connecting = shifter.connect('COM3');
  await vi.advanceTimersByTimeAsync(1000);
  await connecting;
  expect(shifter.getSnapshot().status).toBe('connected');
  const flow = new FirmwareUpdateController(shifter.getSnapshot, (event, properties) =>
    events.push([event, properties]),
  );
  const phases: FirmwarePhase[] = [];
  flow.subscribe(() => {
    const phase = flow.getSnapshot().phase;
    if (phases.at(-1) !== phase) phases.push(phase);
  });
  return { flow, phases };
}

/** Runs the update to its end while the simulated time passes. */
async function runUpdate(flow: FirmwareUpdateController, ms = 30_000): Promise<void> {
  const run = flow.runUpdate();
  await vi.advanceTimersByTimeAsync(ms);
  await run;
}

const sentU = () => bus.sent.filter((s) => s.line === 'U');

describe('a successful update', () => {
  it('restarts the unit, writes the image with progress, and finds the same unit back on another port', async () => {
    const { flow, phases } = await connectedFlow();
    const progress: number[] = [];
    flow.subscribe(() => {
      if (progress.at(-1) !== flow.getSnapshot().progress) progress.push(flow.getSnapshot().progress);
    });

    await runUpdate(flow);

    expect(flow.getSnapshot()).toEqual({ phase: 'done', progress: 1, error: null });
    expect(phases).toEqual(['preparing', 'writing', 'restarting', 'done']);
    expect(progress).toEqual(Array.from({ length: 35 }, (_, i) => i / 34));
    expect(fetched).toHaveLength(1);
    expect(sentU()).toEqual([{ port: 'COM3', line: 'U' }]);
    expect(updater.images).toEqual([Array.from(DORVA_IMAGE)]);
    // The progress subscription lived only while the flash ran.
    expect(bus.host.listenerCount()).toBe(0);

    const session = shifter.getSnapshot();
    expect(session.status).toBe('connected');
    expect(session.connectionPort).toBe('COM7');
    expect(session.identity?.uid).toBe(UID);
    expect(session.identity?.firmwareVersion).toBe('0.6');
    expect(events).toEqual([
      ['firmware_update_started', { model: 'shifter-dorva', from: '0.5', to: '0.6' }],
      ['firmware_update_succeeded', { model: 'shifter-dorva', to: '0.6' }],
    ]);
  });

  it('starts one run when pressed twice, and none while the session is not connected', async () => {
    const { flow } = await connectedFlow();
    const first = flow.runUpdate();
    await flow.runUpdate();
    await vi.advanceTimersByTimeAsync(30_000);
    await first;
    expect(flow.getSnapshot().phase).toBe('done');
    expect(updater.images).toHaveLength(1);
    expect(events.filter(([event]) => event === 'firmware_update_started')).toHaveLength(1);

    const idle = new FirmwareUpdateController(() => ({ ...shifter.getSnapshot(), connected: false }), () => undefined);
    await idle.runUpdate();
    expect(idle.getSnapshot().phase).toBe('idle');
  });

  it('offers nothing to start once the unit is current', async () => {
    unit.identityLine = shifterIdentityLine({ version: '0.6', uid: UID });
    const { flow } = await connectedFlow();
    await runUpdate(flow, 1000);
    expect(flow.getSnapshot().phase).toBe('idle');
    expect(fetched).toEqual([]);
    expect(sentU()).toEqual([]);
  });
});

describe('a failed update', () => {
  it.each<{
    name: string;
    fault: () => void;
    message: string;
    stage: 'preparing' | 'writing' | 'restarting';
    restarted: boolean;
    progress: number;
  }>([
    {
      name: 'the image cannot be loaded',
      fault: () => (served = { status: 404, body: new Uint8Array() }),
      message: 'Could not load the bundled firmware (404).',
      stage: 'preparing',
      restarted: false,
      progress: 0,
    },
    {
      // The shell answers a path its table lacks with the page itself.
      name: 'the image path answers with the page',
      fault: () => (served = { status: 200, body: new TextEncoder().encode('<!doctype html><title>Q</title>') }),
      message: 'This file is not STM32 firmware.',
      stage: 'preparing',
      restarted: false,
      progress: 0,
    },
    {
      name: 'the image is too large for the unit',
      fault: () => (served = { status: 200, body: new Uint8Array(60_000).fill(0x20) }),
      message: 'The firmware is 60000 bytes; at most 59392 fit above the updater.',
      stage: 'preparing',
      restarted: false,
      progress: 0,
    },
    {
      name: '"U" cannot be sent',
      fault: () => {
        const serial = bus.host.responder;
        bus.host.responder = (cmd, args) => {
          if (cmd === 'send_serial_command' && args.command === 'U') throw 'COM3 is not connected';
          return serial(cmd, args);
        };
      },
      message: 'COM3 is not connected',
      stage: 'preparing',
      restarted: false,
      progress: 0,
    },
    {
      name: 'the updater never appears',
      fault: () => (updater.appears = false),
      message: NOT_APPEARING,
      stage: 'writing',
      restarted: true,
      progress: 0,
    },
    {
      name: 'the unit falls silent after 3 blocks',
      fault: () => (updater.silentAfter = 3),
      message: STOPPED_ANSWERING,
      stage: 'writing',
      restarted: true,
      progress: 3 / 34,
    },
    {
      name: 'the unit comes back with its old version',
      fault: () => (updater.comesBack = { port: 'COM3', version: '0.5' }),
      message: NOT_BACK_MESSAGE,
      stage: 'restarting',
      restarted: true,
      progress: 1,
    },
    {
      name: 'the unit does not come back',
      fault: () => (updater.comesBack = null),
      message: NOT_BACK_MESSAGE,
      stage: 'restarting',
      restarted: true,
      progress: 1,
    },
    {
      name: 'another unit comes back on the port',
      fault: () => (updater.comesBack = { port: 'COM3', version: '0.6', uid: '0a1b2c3d4e5f60718293a4b5' }),
      message: NOT_BACK_MESSAGE,
      stage: 'restarting',
      restarted: true,
      progress: 1,
    },
  ])('fails when $name', async ({ fault, message, stage, restarted, progress }) => {
    const { flow, phases } = await connectedFlow();
    fault();
    await runUpdate(flow, 40_000);

    expect(flow.getSnapshot()).toEqual({ phase: 'error', progress, error: message });
    expect(phases.at(-1)).toBe('error');
    expect(events.at(-1)).toEqual(['firmware_update_failed', { model: 'shifter-dorva', to: '0.6', stage }]);
    expect(bus.host.listenerCount()).toBe(0);
    if (!restarted) {
      // Refused before the unit was told anything: it still runs its firmware, connected.
      expect(updater.inUpdater).toBe(false);
      expect(updater.images).toEqual([]);
      expect(shifter.getSnapshot().status).toBe('connected');
    }
  });

  it('gives up 20 s after the write when the unit stays away, and a new start runs again', async () => {
    updater.comesBack = null;
    const { flow } = await connectedFlow();
    const run = flow.runUpdate();
    await vi.advanceTimersByTimeAsync(400); // 34 blocks of 10 ms, then "restarting"
    expect(flow.getSnapshot().phase).toBe('restarting');
    await vi.advanceTimersByTimeAsync(19_500);
    expect(flow.getSnapshot().phase).toBe('restarting');
    await vi.advanceTimersByTimeAsync(1_000);
    await run;
    expect(flow.getSnapshot().phase).toBe('error');

    // Plugged back in: the offer stands again (identity of the last unit) but the session is gone.
    bus.plug(usbPort('COM3', { serialNumber: UID }), new FakeShifterUnit(shifterIdentityLine({ version: '0.5', uid: UID })));
    updater = new UpdaterScript(bus, (bus.ports.get('COM3')?.unit as FakeShifterUnit) ?? unit, 'COM3');
    const reconnect = shifter.connect('COM3');
    await vi.advanceTimersByTimeAsync(1000);
    await reconnect;
    await runUpdate(flow);
    expect(flow.getSnapshot()).toEqual({ phase: 'done', progress: 1, error: null });
  });
});

describe('the port "U" goes to', () => {
  it('is the open connection\'s, not a selection changed while connected', async () => {
    bus.plug(usbPort('COM5', { serialNumber: '0a1b2c3d4e5f60718293a4b5' }), new FakeShifterUnit());
    const { flow } = await connectedFlow();
    shifter.setSelectedPort('COM5');
    await runUpdate(flow);
    expect(sentU()).toEqual([{ port: 'COM3', line: 'U' }]);
    expect(bus.linesTo('COM5')).toEqual([]);
    expect(flow.getSnapshot().phase).toBe('done');
  });
});

describe('waiting for the unit', () => {
  it('never reconnects a unit without an id, but accepts it when the session is reconnected otherwise', async () => {
    const plain = 'V QuorvelShifterDorva 0.5 proto=1 model=shifter-dorva updater=hid1';
    bus.unplug('COM3');
    unit = new FakeShifterUnit(plain);
    bus.plug(usbPort('COM3', { serialNumber: 'ABC' }), unit);
    updater = new UpdaterScript(bus, unit, 'COM3');
    updater.comesBack = null;
    const { flow } = await connectedFlow();
    const run = flow.runUpdate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(flow.getSnapshot().phase).toBe('restarting');
    expect(bus.host.commands().filter((cmd) => cmd === 'connect_serial')).toHaveLength(1);

    // Device discovery brings it back on its own.
    bus.plug(usbPort('COM9', { serialNumber: 'ABC' }), new FakeShifterUnit(plain.replace('0.5', '0.6')));
    const discovered = shifter.connect('COM9');
    await vi.advanceTimersByTimeAsync(1_500);
    await discovered;
    await run;
    expect(flow.getSnapshot().phase).toBe('done');
  });

  it('tries a failing reconnect again every 2 s, not more often', async () => {
    updater.comesBack = { port: 'COM8', version: '0.6' };
    const { flow } = await connectedFlow();
    const connectSerial = bus.host.responder;
    let refusals = 0;
    bus.host.responder = (cmd, args) => {
      if (cmd === 'connect_serial' && args.portName === 'COM8' && refusals < 3) {
        refusals++;
        throw 'Could not open COM8: Access is denied.';
      }
      return connectSerial(cmd, args);
    };
    await runUpdate(flow);
    expect(flow.getSnapshot().phase).toBe('done');
    const attempts = bus.host.invocations.filter((i) => i.cmd === 'connect_serial' && i.args.portName === 'COM8');
    expect(attempts).toHaveLength(4);
  });
});

describe('flashWithProgress', () => {
  it('listens before the write, hands on every payload and stops listening after a failure', async () => {
    const seen: FirmwareProgress[] = [];
    bus.host.responder = (cmd) => {
      if (cmd !== 'flash_firmware') return null;
      expect(bus.host.listenerCount()).toBe(1);
      bus.host.emit('firmware-progress', { stage: 'waiting', done: 0, total: 1 });
      throw 'USB is unavailable: no backend';
    };
    await expect(flashWithProgress(new Uint8Array([1, 2, 255]), (p) => seen.push(p))).rejects.toBe(
      'USB is unavailable: no backend',
    );
    expect(seen).toEqual([{ stage: 'waiting', done: 0, total: 1 }]);
    expect(bus.host.invocations.find((i) => i.cmd === 'flash_firmware')?.args).toEqual({ image: [1, 2, 255] });
    await vi.advanceTimersByTimeAsync(0);
    expect(bus.host.listenerCount()).toBe(0);
    expect(bus.host.unregistered).toHaveLength(1);
  });

  it('writes even when the progress cannot be followed: the unit already waits in its updater', async () => {
    const seen: FirmwareProgress[] = [];
    const listen = bus.host.hostAnswer.bind(bus.host);
    bus.host.hostAnswer = (cmd, args) => {
      if (cmd === 'plugin:event|listen') throw 'the page that made this call has been replaced';
      return listen(cmd, args);
    };
    bus.host.responder = (cmd) => (cmd === 'flash_firmware' ? null : undefined);
    await flashWithProgress(new Uint8Array([1, 2, 255]), (p) => seen.push(p));
    expect(bus.host.commands().slice(-2)).toEqual(['plugin:event|listen', 'flash_firmware']);
    expect(bus.host.invocations.at(-1)?.args).toEqual({ image: [1, 2, 255] });
    expect(bus.host.emit('firmware-progress', { stage: 'writing', done: 1, total: 1 })).toBe(0);
    expect(seen).toEqual([]);
    expect(bus.host.callbackCount()).toBe(0);
  });
});

describe('loadFirmwareImage', () => {
  it('fetches the model\'s image from the page\'s origin and passes a fetch failure on', async () => {
    expect(await loadFirmwareImage('shifter-dorva')).toEqual(DORVA_IMAGE);
    expect(fetched[0]).toMatch(/shifter-dorva.*\.bin/);
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    await expect(loadFirmwareImage('shifter-kessa')).rejects.toThrow('Load failed');
  });
});

describe('useFirmwareUpdater', () => {
  it('follows the latest session through a whole run, as the frame wires it', async () => {
    const { result } = renderHook(() =>
      useFirmwareUpdater(
        useSyncExternalStore(shifter.subscribe, shifter.getSnapshot),
        (event, properties) => events.push([event, properties]),
      ),
    );
    expect(result.current.offer).toEqual({ kind: 'none' });
    expect(result.current.phase).toBe('idle');
    await act(async () => {
      const connecting = shifter.connect('COM3');
      await vi.advanceTimersByTimeAsync(1000);
      await connecting;
    });
    expect(result.current.offer).toEqual({ kind: 'available', installed: '0.5', available: '0.6', model: 'shifter-dorva' });

    let run: Promise<void> = Promise.resolve();
    act(() => {
      run = result.current.start();
    });
    expect(result.current.phase).toBe('preparing');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
      await run;
    });
    expect(result.current.phase).toBe('done');
    expect(result.current.progress).toBe(1);
    expect(result.current.offer).toEqual({ kind: 'current', installed: '0.6' });
  });
});
