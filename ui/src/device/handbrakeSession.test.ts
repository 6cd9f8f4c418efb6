import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { FakeHost } from '../testing/fakeHost';
import { FakeHandbrakeUnit, FakeSerialBus, usbPort } from '../testing/fakeSerialBus';
import { CurvePresets, curveLines, defaultHandbrakeSettings, linearCurve } from './handbrakeModel';
import {
  HANDBRAKE_READ_TIMEOUT_MESSAGE,
  HandbrakeController,
  HandbrakeSession,
} from './handbrakeSession';

const FACTORY = [1800, 2170, 0, 2, 8, 3, 1, 50];
const IDENTITY = 'V QuorvelHandbrake 1.2 proto=1 model=handbrake-dorva hw=v1 uid=0a1b2c3d4e5f60718293a4b5 eeprom=0';

/** The bus's handbrake with live reports, a calibration result and fault knobs. */
class HandbrakeUnit extends FakeHandbrakeUnit {
  raw = 1790;
  out = 0;
  readonly unsolicited: string[] = [];
  errorFor: (line: string) => string | undefined = () => undefined;
  withhold: (reply: string) => boolean = () => false;
  qLine: (() => string) | null = null;
  /** Hold the V and Q answers back and send them among the curve lines, as a busy unit might. */
  scramble = false;
  private held: string[] = [];

  constructor() {
    super(IDENTITY);
  }

  override handle(line: string): string[] {
    const error = this.errorFor(line);
    if (error !== undefined) return [error];
    return this.answer(line).filter((reply) => !this.withhold(reply));
  }

  report(raw: number, out: number): void {
    this.raw = raw;
    this.out = out;
    if (this.live) this.unsolicited.push(`L ${raw} ${out}`);
  }

  private answer(line: string): string[] {
    if (line === 'Q' && this.qLine) return this.hold([this.qLine()]);
    if (line === 'V' || line === 'Q') return this.hold(super.handle(line));
    if (line === 'G' && this.scramble) {
      const points = super.handle(line).slice(0, -1);
      const replies = [points[5], ...this.held, ...points.reverse(), 'OK'];
      this.held = [];
      return replies;
    }
    if (line === 'C 0') return ['OK', 'A 1500 3600'];
    const replies = super.handle(line);
    if (line === 'M 1') this.report(this.raw, this.out);
    return replies;
  }

  private hold(replies: string[]): string[] {
    if (!this.scramble) return replies;
    this.held.push(...replies);
    return [];
  }
}

const PORT = 'COM3';
const OTHER = 'COM8';
const READ = ['V', 'Q', 'G'];
const defaultSaveLines = ['A 1800 2170', 'I 0', 'N 2', 'Z 8 3', 'B 1 50'];

let bus: FakeSerialBus;
let unit: HandbrakeUnit;
let track: ReturnType<typeof vi.fn<(event: string, properties?: Record<string, unknown>) => void>>;
let controller: HandbrakeController;

function setup(): void {
  bus = new FakeSerialBus().install();
  unit = new HandbrakeUnit();
  bus.plug(usbPort(PORT, { product: 'Quorvel Handbrake' }), unit);
  bus.plug(usbPort(OTHER, { product: 'Quorvel Handbrake' }), new HandbrakeUnit());
  track = vi.fn();
  controller = new HandbrakeController({ track });
  controller.start();
}

const state = () => controller.getSnapshot();

/** Runs an operation while the fake clock moves on, and returns its result. */
async function run<T>(operation: Promise<T>, ms = 1000): Promise<T> {
  let settled = false;
  void operation.finally(() => (settled = true)).catch(() => undefined);
  for (let waited = 0; !settled && waited < ms; waited += 5) await vi.advanceTimersByTimeAsync(5);
  return operation;
}

async function connected(): Promise<void> {
  await run(controller.connect(PORT));
  expect(state().status).toBe('connected');
  bus.sent.length = 0;
}

beforeEach(() => {
  vi.useFakeTimers();
  setup();
});

afterEach(() => {
  controller.stop();
  FakeHost.uninstall();
  vi.useRealTimers();
});

describe('connect', () => {
  it('reads identity, settings and curve, then turns live reports on', async () => {
    unit.curve = [...CurvePresets.progressive];
    const seen: string[] = [];
    controller.subscribe(() => seen.push(state().status));

    await run(controller.connect(PORT));

    expect(bus.linesTo(PORT)).toEqual([...READ, 'M 1']);
    expect(seen[0]).toBe('connecting');
    expect(state()).toMatchObject({
      status: 'connected',
      connected: true,
      port: PORT,
      configReady: true,
      dirty: false,
      reading: false,
      error: null,
      firmware: '1.2',
      settings: defaultHandbrakeSettings,
      curve: CurvePresets.progressive,
    });
    expect(state().identity?.modelCode).toBe('handbrake-dorva');
  });

  it('completes when the replies come in any order, OK last', async () => {
    unit.scramble = true;
    await run(controller.connect(PORT));
    expect(state()).toMatchObject({ status: 'connected', configReady: true });
  });

  it.each([
    ['no OK ever', (u: HandbrakeUnit) => (u.withhold = (r) => r === 'OK')],
    ['only ten curve points', (u: HandbrakeUnit) => (u.withhold = (r) => r.startsWith('U 10 '))],
    ['a span below 120', (u: HandbrakeUnit) => (u.settings = [1800, 1900, 0, 2, 8, 3, 1, 50])],
    ['a shifter on the port', (u: HandbrakeUnit) => (u.qLine = () => 'Q 1 1 0 0 1')],
  ])('gives up after 6,000 ms with %s', async (_name, fault) => {
    fault(unit);
    const connecting = controller.connect(PORT);
    await vi.advanceTimersByTimeAsync(5990);
    expect(state().status).toBe('connected');
    await run(connecting, 100);
    expect(state()).toMatchObject({
      status: 'error',
      error: HANDBRAKE_READ_TIMEOUT_MESSAGE,
      port: null,
      configReady: false,
      reading: false,
    });
    expect(bus.isOpen(PORT)).toBe(false);
    expect(bus.linesTo(PORT)).not.toContain('M 1');
  });

  it('fails with the unit text when it answers ERR during the read', async () => {
    unit.errorFor = (line) => (line === 'Q' ? 'ERR eeprom' : undefined);
    await run(controller.connect(PORT));
    expect(state()).toMatchObject({ status: 'error', error: 'eeprom', port: null });
    expect(bus.isOpen(PORT)).toBe(false);
  });

  it('fails with the fixed message outside the desktop host and calls nothing', async () => {
    FakeHost.uninstall();
    await run(controller.connect(PORT));
    expect(state()).toMatchObject({ status: 'error', error: 'Serial access is available in the desktop build.' });
    expect(bus.host.invocations).toEqual([]);
  });

  it('leaves a port it could not open to its owner', async () => {
    // Another owner (the shifter side, say) holds the port.
    await bus.host.internals.invoke('connect_serial', { portName: PORT });
    await run(controller.connect(PORT));

    expect(state()).toMatchObject({ status: 'error', port: null });
    expect(state().error).toMatch(/^Could not open COM3/);
    expect(bus.callsFor(PORT, 'disconnect_serial')).toBe(0);
    expect(bus.isOpen(PORT)).toBe(true);

    await run(controller.disconnect());
    expect(bus.callsFor(PORT, 'disconnect_serial')).toBe(0);
    expect(bus.linesTo(PORT)).toEqual([]);
    expect(bus.isOpen(PORT)).toBe(true);
  });

  it('closes the connection it holds before connecting another port', async () => {
    await connected();
    await run(controller.connect(OTHER));

    expect(bus.linesTo(PORT)).toEqual(['M 0']);
    expect(bus.isOpen(PORT)).toBe(false);
    expect(bus.isOpen(OTHER)).toBe(true);
    expect(state()).toMatchObject({ status: 'connected', port: OTHER, configReady: true });
    const order = bus.host.invocations.map((i) => `${i.cmd} ${i.args.portName ?? ''}`);
    expect(order.indexOf(`disconnect_serial ${PORT}`)).toBeLessThan(order.indexOf(`connect_serial ${OTHER}`));
  });

  it('reconnects the port it already holds', async () => {
    await connected();
    await run(controller.connect(PORT));
    expect(state()).toMatchObject({ status: 'connected', port: PORT, error: null });
    expect(bus.linesTo(PORT)).toEqual(['M 0', ...READ, 'M 1']);
  });

  it('ignores a connect while another operation runs', async () => {
    const first = controller.connect(PORT);
    await controller.connect(OTHER);
    await run(first);
    expect(bus.callsFor(OTHER, 'connect_serial')).toBe(0);
    expect(state().port).toBe(PORT);
  });

  it('is rejected with "Device disconnected" by a disconnect during the read', async () => {
    unit.withhold = (r) => r === 'OK';
    const connecting = controller.connect(PORT);
    await vi.advanceTimersByTimeAsync(100);
    await run(controller.disconnect());
    await run(connecting);
    expect(state()).toMatchObject({ status: 'disconnected', error: 'Device disconnected', port: null });
    expect(bus.isOpen(PORT)).toBe(false);
  });

  it('keeps a disconnect that overtakes the opening of the port', async () => {
    const connecting = controller.connect(PORT);
    await controller.disconnect(); // before connect_serial has answered
    await run(connecting);
    expect(state()).toMatchObject({ status: 'disconnected', port: null });
    expect(bus.isOpen(PORT)).toBe(false);
    expect(bus.linesTo(PORT)).toEqual([]);
  });
});

describe('the read loop', () => {
  it('follows live reports and previews the output', async () => {
    await connected();
    unit.report(1985, 471);
    await vi.advanceTimersByTimeAsync(50);
    expect(state()).toMatchObject({ raw: 1985, preview: 470 });

    // With settings the validator rejects, the unit's own output is shown.
    controller.updateSettings({ ...state().settings, deadStart: 50 });
    expect(state().preview).toBe(471);
  });

  it('reads again 45 ms after the previous read returned, never overlapping', async () => {
    await connected();
    bus.holdReads = true;
    await vi.advanceTimersByTimeAsync(50);
    const before = bus.callsFor(PORT, 'read_serial_lines');
    await vi.advanceTimersByTimeAsync(500);
    expect(bus.callsFor(PORT, 'read_serial_lines')).toBe(before);
    bus.holdReads = false;
    bus.releaseReads();
    await vi.advanceTimersByTimeAsync(44);
    expect(bus.callsFor(PORT, 'read_serial_lines')).toBe(before);
    await vi.advanceTimersByTimeAsync(2);
    expect(bus.callsFor(PORT, 'read_serial_lines')).toBe(before + 1);
  });

  it('reports a lost connection and closes the port', async () => {
    await connected();
    bus.failure = (cmd) => (cmd === 'read_serial_lines' ? 'COM3: device reports readiness to read but returned no data' : undefined);
    await vi.advanceTimersByTimeAsync(100);
    expect(state()).toMatchObject({
      status: 'error',
      error: 'COM3: device reports readiness to read but returned no data',
      configReady: false,
      port: PORT,
    });
    expect(bus.isOpen(PORT)).toBe(false);
    const reads = bus.callsFor(PORT, 'read_serial_lines');
    await vi.advanceTimersByTimeAsync(500);
    expect(bus.callsFor(PORT, 'read_serial_lines')).toBe(reads);
  });

  it('shows an ERR outside a read and changes nothing else', async () => {
    await connected();
    unit.unsolicited.push('ERR sensor fault');
    await vi.advanceTimersByTimeAsync(50);
    expect(state()).toMatchObject({ error: 'sensor fault', status: 'connected', configReady: true });
  });
});

describe('disconnect', () => {
  it('turns live reports off, closes the port and keeps the last identity', async () => {
    await connected();
    await run(controller.overrideCurve('aggressive'));
    unit.report(2000, 600);
    await vi.advanceTimersByTimeAsync(50);
    bus.sent.length = 0;

    await run(controller.disconnect());

    expect(bus.linesTo(PORT)).toEqual(['M 0']);
    expect(bus.isOpen(PORT)).toBe(false);
    expect(state()).toMatchObject({
      status: 'disconnected',
      port: null,
      raw: 0,
      curveOverride: null,
      configReady: false,
      firmware: '1.2',
    });
    expect(state().identity?.uid).toBe('0a1b2c3d4e5f60718293a4b5');
  });
});

describe('calibration', () => {
  it('starts, finishes with the learned travel, and records it', async () => {
    await connected();
    await run(controller.startCalibration());
    expect(state().calibrating).toBe(true);

    await run(controller.finishCalibration());
    await vi.advanceTimersByTimeAsync(50);

    expect(bus.linesTo(PORT)).toEqual(['C 1', 'C 0']);
    expect(track).toHaveBeenCalledWith('handbrake_calibrated', { span: 2100 });
    expect(state()).toMatchObject({ calibrating: false, dirty: true });
    expect(state().settings).toMatchObject({ calibMin: 1500, calibMax: 3600 });
  });

  it('cancels with "C -1"', async () => {
    await connected();
    await run(controller.startCalibration());
    await run(controller.cancelCalibration());
    expect(bus.linesTo(PORT)).toEqual(['C 1', 'C -1']);
    expect(state().calibrating).toBe(false);
  });

  it('sends nothing unless connected, and keeps the mark when a send fails', async () => {
    await run(controller.startCalibration());
    expect(bus.host.commands()).toEqual([]);

    await connected();
    await run(controller.startCalibration());
    bus.failure = (cmd) => (cmd === 'send_serial_command' ? 'write timed out' : undefined);
    await run(controller.finishCalibration());
    expect(state()).toMatchObject({ calibrating: true, error: 'write timed out' });
  });
});

describe('overrideCurve', () => {
  it('puts a preset into the unit without keeping it, and the saved curve back', async () => {
    unit.curve = [...CurvePresets.progressive];
    await connected();

    await run(controller.overrideCurve('aggressive'));
    expect(bus.linesTo(PORT)).toEqual(curveLines(CurvePresets.aggressive));
    expect(state()).toMatchObject({ curveOverride: 'aggressive', curve: CurvePresets.progressive, dirty: false });
    unit.report(1985, 0);
    await vi.advanceTimersByTimeAsync(50);
    expect(state().preview).toBe(670);

    bus.sent.length = 0;
    await run(controller.overrideCurve(null));
    expect(bus.linesTo(PORT)).toEqual(curveLines(CurvePresets.progressive));
    expect(state().curveOverride).toBeNull();
    expect(unit.flash.curve).toEqual(linearCurve());
  });

  it('does nothing while disconnected', async () => {
    await run(controller.overrideCurve('linear'));
    expect(bus.host.commands()).toEqual([]);
    expect(state().curveOverride).toBeNull();
  });

  it.each(['steep', '__proto__', 'Linear'])('ignores %o, which names no preset', async (name) => {
    await connected();
    await run(controller.overrideCurve(name as 'linear'));
    expect(bus.sent).toEqual([]);
    expect(state()).toMatchObject({ curveOverride: null, error: null });
  });
});

describe('saveDevice', () => {
  it('returns the validators\' messages and sends nothing', async () => {
    await connected();
    controller.updateSettings({ ...state().settings, deadStart: 50 });
    controller.updateCurve([...linearCurve().slice(0, 10)]);
    expect(await controller.saveDevice()).toEqual([
      'The start deadzone must be between 0 and 45 percent.',
      'The curve must have 11 points.',
    ]);
    expect(bus.sent).toEqual([]);
    expect(state().error).toBeNull();
  });

  it('asks for a connection first', async () => {
    expect(await controller.saveDevice()).toEqual(['Connect the handbrake before saving.']);
  });

  it('writes, verifies, keeps and re-reads', async () => {
    await connected();
    controller.updateSettings({ ...state().settings, filter: 5, invert: true });
    controller.updateCurve([...CurvePresets.progressive]);
    expect(state().dirty).toBe(true);

    const result = await run(controller.saveDevice());

    expect(result).toEqual([]);
    expect(bus.linesTo(PORT)).toEqual([
      'A 1800 2170',
      'I 1',
      'N 5',
      'Z 8 3',
      'B 1 50',
      ...curveLines(CurvePresets.progressive),
      ...READ,
      'W',
      ...READ,
    ]);
    expect(unit.flash).toEqual({ settings: [1800, 2170, 1, 5, 8, 3, 1, 50], curve: CurvePresets.progressive });
    expect(state()).toMatchObject({ dirty: false, saving: false, configReady: true, error: null });
  });

  it('puts an active override back after the re-read and keeps the user\'s curve', async () => {
    await connected();
    await run(controller.overrideCurve('aggressive'));
    controller.updateCurve([...CurvePresets.progressive]);
    bus.sent.length = 0;

    expect(await run(controller.saveDevice())).toEqual([]);

    expect(bus.linesTo(PORT)).toEqual([
      ...defaultSaveLines,
      ...curveLines(CurvePresets.progressive),
      ...READ,
      'W',
      ...READ,
      ...curveLines(CurvePresets.aggressive),
    ]);
    expect(unit.flash.curve).toEqual(CurvePresets.progressive);
    expect(unit.curve).toEqual(CurvePresets.aggressive);
    expect(state()).toMatchObject({ curveOverride: 'aggressive', curve: CurvePresets.progressive });

    // The saved curve is the user's: lifting the override sends it.
    bus.sent.length = 0;
    await run(controller.overrideCurve(null));
    expect(bus.linesTo(PORT)).toEqual(curveLines(CurvePresets.progressive));
  });

  it.each([
    ['a setting line', 'N 2', 'ERR range'],
    ['a curve point', 'U 7 70', 'ERR eeprom busy'],
    ['the last line', 'U 10 100', 'ERR'],
  ])('stops at an ERR to %s and keeps nothing', async (_name, rejected, reply) => {
    await connected();
    controller.updateSettings({ ...state().settings, engageAt: 60 });
    unit.errorFor = (line) => (line === rejected ? reply : undefined);
    const message = reply === 'ERR' ? 'Device reported an error.' : reply.slice(4);

    expect(await run(controller.saveDevice())).toEqual([message]);

    expect(bus.linesTo(PORT)).not.toContain('W');
    expect(unit.flash).toEqual({ settings: FACTORY, curve: linearCurve() });
    expect(state()).toMatchObject({ error: message, dirty: true, saving: false });
    expect(state().settings.engageAt).toBe(60);
  });

  it('fails with the unit text when keeping fails', async () => {
    await connected();
    unit.errorFor = (line) => (line === 'W' ? 'ERR flash' : undefined);
    expect(await run(controller.saveDevice())).toEqual(['flash']);
    expect(state().error).toBe('flash');
  });

  it('fails with the host text when a send fails', async () => {
    await connected();
    bus.failure = (cmd) => (cmd === 'send_serial_command' ? 'Failed to write to COM3: timed out' : undefined);
    expect(await run(controller.saveDevice())).toEqual(['Failed to write to COM3: timed out']);
    expect(state()).toMatchObject({ error: 'Failed to write to COM3: timed out', saving: false });
  });

  it('returns the time-out text when the re-read after keeping never completes', async () => {
    await connected();
    let kept = false;
    unit.errorFor = (line) => {
      if (line === 'W') kept = true;
      return undefined;
    };
    unit.withhold = (r) => kept && r === 'OK';
    expect(await run(controller.saveDevice(), 7000)).toEqual([HANDBRAKE_READ_TIMEOUT_MESSAGE]);
    expect(bus.linesTo(PORT)).toContain('W');
  });

});

describe('one operation at a time', () => {
  it.each([
    ['a save', 'W', () => controller.saveDevice(), 'saving'],
    ['a restore', 'D', () => controller.restoreDefaults(), 'reading'],
  ] as const)('%s stays busy until its re-read ends', async (_name, lastWrite, operation, flag) => {
    await connected();
    let written = false;
    let rereading = false;
    unit.errorFor = (line) => {
      if (line === lastWrite) written = true;
      if (written && line === 'G') rereading = true;
      return undefined;
    };
    // Hold the re-read open so the window between its start and its end can be tried.
    unit.withhold = (r) => written && r === 'OK';
    const running: Promise<unknown> = operation();
    for (let i = 0; i < 200 && !rereading; i++) await vi.advanceTimersByTimeAsync(5);
    expect(rereading).toBe(true);
    expect(state()[flag]).toBe(true);
    bus.sent.length = 0;

    // Started without waiting: an operation that wrongly went ahead would otherwise wait on the clock.
    void controller.overrideCurve('linear');
    void controller.restoreDefaults();
    void controller.connect(OTHER);
    const secondSave = controller.saveDevice();
    await vi.advanceTimersByTimeAsync(100);
    expect(await secondSave).toEqual(['Connect the handbrake before saving.']);
    expect(bus.sent.filter((s) => !READ.includes(s.line))).toEqual([]);
    expect(state().curveOverride).toBeNull();

    await run(running, 7000);
    expect(state()[flag]).toBe(false);
  });
});

describe('restoreDefaults', () => {
  it('loads the factory configuration and marks it unsaved', async () => {
    unit.settings = [1500, 3600, 1, 7, 0, 0, 0, 10];
    unit.curve = [...CurvePresets.aggressive];
    await connected();

    expect(await run(controller.restoreDefaults())).toEqual([]);

    expect(bus.linesTo(PORT)).toEqual(['D', ...READ]);
    expect(state()).toMatchObject({
      settings: defaultHandbrakeSettings,
      curve: linearCurve(),
      dirty: true,
      reading: false,
      configReady: true,
    });
  });

  it('puts an active override back after the re-read', async () => {
    await connected();
    await run(controller.overrideCurve('progressive'));
    bus.sent.length = 0;
    await run(controller.restoreDefaults());
    expect(bus.linesTo(PORT)).toEqual(['D', ...READ, ...curveLines(CurvePresets.progressive)]);
    expect(state().curveOverride).toBe('progressive');
  });

  it('shows a failure and does nothing while disconnected', async () => {
    await run(controller.restoreDefaults());
    expect(bus.host.commands()).toEqual([]);

    await connected();
    unit.errorFor = (line) => (line === 'G' ? 'ERR busy' : undefined);
    expect(await run(controller.restoreDefaults())).toEqual(['busy']);
    expect(state()).toMatchObject({ error: 'busy', reading: false });
  });
});

describe('HandbrakeSession hook', () => {
  it('publishes the controller state and keeps one controller across renders', async () => {
    const { result, rerender } = renderHook(({ enabled }) => HandbrakeSession({ enabled }), {
      initialProps: { enabled: true },
    });
    const first = result.current.connect;
    rerender({ enabled: false });
    expect(result.current.connect).toBe(first);
    expect(result.current).toMatchObject({ status: 'disconnected', firmware: '—', preview: 0 });

    await act(async () => {
      const connecting = result.current.connect(PORT);
      await vi.advanceTimersByTimeAsync(300);
      await connecting;
    });
    expect(result.current).toMatchObject({ status: 'connected', connected: true, configReady: true });

    await act(async () => {
      await result.current.disconnect();
    });
    expect(result.current.status).toBe('disconnected');
  });
});

describe('wire sequence', () => {
  // The same lines are replayed against the unit simulator of the desktop tests, which must accept each.
  const fixture = join(import.meta.dirname, '..', 'testing', 'handbrake-session.lines');

  it('connect, calibration, save of an edit, overrides, restore and disconnect send the recorded lines', async () => {
    await run(controller.connect(PORT));
    await run(controller.startCalibration());
    await run(controller.cancelCalibration());
    controller.updateSettings({ ...state().settings, invert: true, filter: 4, deadStart: 5, deadEnd: 6, engageAt: 70 });
    controller.updateCurve([...CurvePresets.progressive]);
    expect(await run(controller.saveDevice())).toEqual([]);
    await run(controller.overrideCurve('aggressive'));
    await run(controller.overrideCurve(null));
    await run(controller.restoreDefaults());
    await run(controller.disconnect());

    const recorded = readFileSync(fixture, 'utf8').split('\n').filter((line) => line !== '');
    expect(bus.linesTo(PORT)).toEqual(recorded);
    expect(state().error).toBeNull();
  });
});
