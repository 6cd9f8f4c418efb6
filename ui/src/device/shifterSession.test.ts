import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { StrictMode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { MappingAction, defaultShifterConfig, setButtonRole } from './shifterConfig';
import {
  BUSY_MESSAGE,
  NOT_READ_MESSAGE,
  READBACK_MISMATCH_MESSAGE,
  READ_TIMEOUT_MESSAGE,
  ShifterController,
  ShifterSession,
  portListSignature,
} from './shifterSession';
import {
  FakeHandbrakeUnit,
  FakeSerialBus,
  FakeShifterUnit,
  SilentUnit,
  shifterIdentityLine,
  usbPort,
} from '../testing/fakeSerialBus';

let bus: FakeSerialBus;
let shifter: FakeShifterUnit;
let events: [string, unknown][];
let controller: ShifterController | null;

beforeEach(() => {
  vi.useFakeTimers();
  bus = new FakeSerialBus().install();
  shifter = new FakeShifterUnit();
  bus.plug(usbPort('COM3', { serialNumber: '3c9e41d07a52b86f0e1d4a97' }), shifter);
  events = [];
  controller = null;
});

afterEach(() => {
  controller?.stop();
  FakeHost.uninstall();
  vi.useRealTimers();
});

function create(options: { demo?: boolean; enabled?: boolean } = {}): ShifterController {
  controller = new ShifterController({
    demo: options.demo ?? false,
    enabled: options.enabled ?? true,
    track: (event, properties) => events.push([event, properties]),
  });
  controller.start();
  return controller;
}

const state = () => {
  if (!controller) throw new Error('no controller');
  return controller.getSnapshot();
};

/** Runs an operation while time passes, so its reads and pauses can complete. */
async function run<T>(operation: Promise<T>, ms = 1000): Promise<T> {
  await vi.advanceTimersByTimeAsync(ms);
  return operation;
}

async function connected(port = 'COM3'): Promise<ShifterController> {
  const c = create();
  await run(c.connect(port));
  expect(state().status).toBe('connected');
  return c;
}

describe('connect', () => {
  it('opens the port, reads identity, table and settings, then turns live reports on', async () => {
    const c = create();
    await run(c.connect('COM3'));
    const s = state();
    expect(s.status).toBe('connected');
    expect(s.connected).toBe(true);
    expect(s.selectedPort).toBe('COM3');
    expect(s.configReady).toBe(true);
    expect(s.dirty).toBe(false);
    expect(s.reading).toBe(false);
    expect(s.error).toBeNull();
    expect(s.firmware).toBe('0.6');
    expect(s.identity?.modelCode).toBe('shifter-dorva');
    expect(s.settings).toEqual({ ledModes: [1, 1], activeLow: false, startupLayer: 0, gearLock: false });
    expect(s.config).toEqual(defaultShifterConfig());
    expect(bus.linesTo('COM3').filter((line) => line !== '?')).toEqual(['V', 'G', 'Q', 'M 1']);
    expect(s.log).toEqual([
      'Connected to COM3',
      `< ${shifterIdentityLine()}`,
      'All 48 mappings and settings loaded',
    ]);
  });

  it('shows live inputs and polls the active layer every 500 ms', async () => {
    await connected();
    shifter.setInputs(1 << 5);
    await vi.advanceTimersByTimeAsync(100);
    expect(state().liveBits).toBe(32);
    expect(state().activeGear).toBe(3);
    shifter.setInputs(0);
    shifter.baseLayer = 1;
    await vi.advanceTimersByTimeAsync(600);
    expect(state().activeGear).toBe(-1);
    expect(state().activeLayer).toBe(1);
    const polls = bus.linesTo('COM3').filter((line) => line === '?').length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(bus.linesTo('COM3').filter((line) => line === '?').length - polls).toBe(4);
  });

  it('publishes a live line or layer reply only when it changes what is shown', async () => {
    const c = await connected();
    shifter.setInputs(1 << 5);
    await vi.advanceTimersByTimeAsync(100);
    const publish = vi.fn();
    c.subscribe(publish);
    const before = state();
    for (let i = 0; i < 20; ++i) shifter.unsolicited.push(`L ${(1 << 5).toString(16).toUpperCase()}`);
    await vi.advanceTimersByTimeAsync(1200); // live lines and two layer polls, all repeating the same
    expect(publish).not.toHaveBeenCalled();
    expect(state()).toBe(before);
    shifter.setInputs(1 << 6);
    await vi.advanceTimersByTimeAsync(100);
    expect(publish).toHaveBeenCalled();
    expect(state().liveBits).toBe(1 << 6);
  });

  it('never has two reads of the port outstanding', async () => {
    await connected();
    bus.holdReads = true;
    await vi.advanceTimersByTimeAsync(100);
    const reads = bus.callsFor('COM3', 'read_serial_lines');
    await vi.advanceTimersByTimeAsync(1000);
    expect(bus.callsFor('COM3', 'read_serial_lines')).toBe(reads);
    bus.holdReads = false;
    bus.releaseReads();
    await vi.advanceTimersByTimeAsync(100);
    expect(bus.callsFor('COM3', 'read_serial_lines')).toBeGreaterThan(reads);
  });

  it('hands a handbrake over: port closed, no error, later replies ignored', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeHandbrakeUnit());
    const c = create();
    await run(c.connect('COM5'));
    const s = state();
    expect(s.status).toBe('disconnected');
    expect(s.error).toBeNull();
    expect(s.handoffPort).toBe('COM5');
    expect(s.identity).toBeNull();
    expect(s.configReady).toBe(false);
    expect(bus.isOpen('COM5')).toBe(false);
    expect(s.log).toEqual(['Connected to COM5', 'COM5 is a handbrake; handed to the handbrake view']);
    expect(bus.linesTo('COM5')).not.toContain('M 1');
  });

  it.each<[string, (unit: FakeShifterUnit) => void, string, number]>([
    ['a unit that never sends its settings', (u) => (u.withhold = (r) => r.startsWith('Q ')), READ_TIMEOUT_MESSAGE, 6000],
    ['a unit that stops after 47 mappings', (u) => (u.withhold = (r) => r.startsWith('G 3 11')), READ_TIMEOUT_MESSAGE, 6000],
    ['an error reply during the read', (u) => (u.replaceReply = (l) => (l === 'G' ? ['ERR cmd'] : undefined)), 'ERR cmd', 0],
    [
      'a malformed settings line',
      (u) => (u.replaceReply = (l) => (l === 'Q' ? ['Q 1 1 7'] : undefined)),
      'Malformed settings: Q 1 1 7',
      0,
    ],
  ])('fails on %s, closing the port', async (_name, fault, message, after) => {
    fault(shifter);
    const c = create();
    const done = c.connect('COM3');
    await vi.advanceTimersByTimeAsync(Math.max(0, after - 100));
    if (after > 0) expect(state().status).toBe('connected');
    await run(done, 200);
    expect(state().status).toBe('error');
    expect(state().error).toBe(message);
    expect(state().configReady).toBe(false);
    expect(bus.isOpen('COM3')).toBe(false);
  });

  it('does nothing while another connect runs, when disabled, or without a port', async () => {
    const c = create();
    const first = c.connect('COM3');
    await c.connect('COM3');
    await run(first);
    expect(bus.callsFor('COM3', 'connect_serial')).toBe(1);

    const disabled = create({ enabled: false });
    await run(disabled.connect('COM3'));
    expect(disabled.getSnapshot().status).toBe('disconnected');
    const noPort = create();
    await run(noPort.connect());
    expect(noPort.getSnapshot().status).toBe('disconnected');
  });

  it('replaces unsaved edits of an earlier connection with the unit\'s own', async () => {
    const c = await connected();
    c.replaceConfig(setButtonRole(state().config, 1, 'latch'));
    expect(state().dirty).toBe(true);
    await run(c.disconnect());
    await run(c.connect('COM3'));
    expect(state().config).toEqual(defaultShifterConfig());
    expect(state().dirty).toBe(false);
  });
});

describe('closing only what this controller opened', () => {
  it('a failed open closes nothing, so another owner keeps the port', async () => {
    // Another owner (the handbrake controller, after a hand-over) holds COM5.
    bus.plug(usbPort('COM5'), new FakeHandbrakeUnit());
    await bus.host.internals.invoke('connect_serial', { portName: 'COM5' });
    const c = create();
    await run(c.connect('COM5'));
    expect(state().status).toBe('error');
    expect(state().error).toBe('Could not open COM5: Access is denied.');
    expect(bus.callsFor('COM5', 'disconnect_serial')).toBe(0);
    expect(bus.isOpen('COM5')).toBe(true);

    await run(c.disconnect());
    expect(state().status).toBe('disconnected');
    expect(bus.callsFor('COM5', 'disconnect_serial')).toBe(0);
    expect(bus.linesTo('COM5')).toEqual([]);
  });

  it('connecting to another port closes the old connection first', async () => {
    const other = new FakeShifterUnit(shifterIdentityLine({ uid: 'aaaaaaaaaaaaaaaaaaaaaaaa' }));
    bus.plug(usbPort('COM7'), other);
    const c = await connected('COM3');
    shifter.setInputs(1);
    await vi.advanceTimersByTimeAsync(100);
    await run(c.connect('COM7'));
    expect(bus.isOpen('COM3')).toBe(false);
    expect(bus.isOpen('COM7')).toBe(true);
    expect(bus.linesTo('COM3').at(-1)).toBe('M 0');
    const order = bus.host.invocations
      .filter((i) => i.cmd === 'disconnect_serial' || i.cmd === 'connect_serial')
      .map((i) => `${i.cmd} ${i.args.portName}`);
    expect(order).toEqual(['connect_serial COM3', 'disconnect_serial COM3', 'connect_serial COM7']);
    expect(state().status).toBe('connected');
    expect(state().identity?.uid).toBe('aaaaaaaaaaaaaaaaaaaaaaaa');
    expect(state().liveBits).toBe(0);
    // The old port is no longer read.
    const reads = bus.callsFor('COM3', 'read_serial_lines');
    await vi.advanceTimersByTimeAsync(500);
    expect(bus.callsFor('COM3', 'read_serial_lines')).toBe(reads);
  });
});

describe('line loop failure and disconnect', () => {
  it('a failed read ends the connection and closes the port', async () => {
    await connected();
    bus.failure = (cmd) => (cmd === 'read_serial_lines' ? 'Could not read device response: gone' : undefined);
    await vi.advanceTimersByTimeAsync(100);
    bus.failure = () => undefined;
    expect(state().status).toBe('error');
    expect(state().error).toBe('Could not read device response: gone');
    expect(state().configReady).toBe(false);
    expect(bus.isOpen('COM3')).toBe(false);
  });

  it('a failed read during connect fails the pending read as a lost connection', async () => {
    shifter.withhold = (reply) => reply.startsWith('Q ');
    const c = create();
    const done = c.connect('COM3');
    await vi.advanceTimersByTimeAsync(100);
    bus.failure = (cmd) => (cmd === 'read_serial_lines' ? 'unplugged' : undefined);
    await run(done, 200);
    expect(state().status).toBe('error');
    expect(state().error).toBe('Serial connection lost');
    expect(bus.isOpen('COM3')).toBe(false);
  });

  it('disconnect turns live reports off, closes the port and keeps the last unit shown', async () => {
    const c = await connected();
    shifter.setInputs(1 << 4);
    shifter.baseLayer = 1;
    await vi.advanceTimersByTimeAsync(600);
    expect(state().liveBits).not.toBe(0);
    await run(c.disconnect());
    const s = state();
    expect(bus.linesTo('COM3').at(-1)).toBe('M 0');
    expect(bus.isOpen('COM3')).toBe(false);
    expect(s.status).toBe('disconnected');
    expect(s.configReady).toBe(false);
    expect(s.liveBits).toBe(0);
    expect(s.activeLayer).toBe(0);
    expect(s.firmware).toBe('0.6');
    expect(s.identity?.modelCode).toBe('shifter-dorva');
    expect(s.selectedPort).toBe('COM3');
    expect(s.log.at(-1)).toBe('Disconnected');
  });

  it('disconnect fails, changing nothing, when the host cannot close the port', async () => {
    const c = await connected();
    bus.failure = (cmd) => (cmd === 'disconnect_serial' ? 'Serial connection state is unavailable' : undefined);
    const refused = expect(c.disconnect()).rejects.toBe('Serial connection state is unavailable');
    await vi.advanceTimersByTimeAsync(100);
    await refused;
    expect(state().status).toBe('connected');
    expect(state().configReady).toBe(true);
  });

  it('disconnect during a read fails it with "Device disconnected"', async () => {
    shifter.withhold = (reply) => reply.startsWith('Q ');
    const c = create();
    const done = c.connect('COM3');
    await vi.advanceTimersByTimeAsync(100);
    const closing = c.disconnect();
    await run(done, 100);
    await closing;
    expect(state().status).toBe('disconnected');
    expect(state().error).toBe('Device disconnected');
    expect(bus.isOpen('COM3')).toBe(false);
    // The port is closed once: a second close by name could hit the next owner's connection.
    expect(bus.callsFor('COM3', 'disconnect_serial')).toBe(1);
  });

  it('keeps a disconnect that overtakes the opening of the port', async () => {
    const c = create();
    const done = c.connect('COM3');
    await c.disconnect(); // before connect_serial has answered
    await run(done);
    expect(state().status).toBe('disconnected');
    expect(state().configReady).toBe(false);
    expect(bus.isOpen('COM3')).toBe(false);
    expect(bus.linesTo('COM3')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(bus.callsFor('COM3', 'read_serial_lines')).toBe(0);
  });
});

describe('save', () => {
  const editTable = (c: ShifterController) => {
    const config = state().config.map((row) => row.map((entry) => ({ ...entry })));
    config[2][5] = { type: MappingAction.Hold, param: 20 };
    c.replaceConfig(config);
    c.updateSettings({ ...state().settings, ledModes: [2, 0], gearLock: true });
    return config;
  };

  it('writes every line, verifies the readback, then asks for flash', async () => {
    const c = await connected();
    editTable(c);
    expect(state().dirty).toBe(true);
    const before = bus.linesTo('COM3').length;
    const result = await run(c.saveDevice());
    expect(result).toEqual([]);
    const lines = bus.linesTo('COM3').slice(before).filter((line) => line !== '?');
    expect(lines.slice(0, 3)).toEqual(['S 0 0 1 8', 'S 0 1 1 6', 'S 0 2 1 4']);
    expect(lines[24 + 5]).toBe('S 2 5 1 20');
    expect(lines.slice(48)).toEqual(['Y 0 2', 'Y 1 0', 'P 0', 'Z 0', 'K 1', 'V', 'G', 'Q', 'W']);
    expect(shifter.flash.table[2][5]).toEqual({ type: 1, param: 20 });
    expect(shifter.flash.ledModes).toEqual([2, 0]);
    expect(shifter.flash.gearLock).toBe(true);
    expect(state().dirty).toBe(false);
    expect(state().saving).toBe(false);
    expect(state().log.at(-1)).toBe('Configuration verified; flash save requested');
  });

  it('sends no K line when the unit never reported gear lock', async () => {
    shifter.reportsGearLock = false;
    const c = await connected();
    expect(state().settings.gearLock).toBeUndefined();
    c.updateSettings({ ...state().settings, startupLayer: 1 });
    const before = bus.linesTo('COM3').length;
    expect(await run(c.saveDevice())).toEqual([]);
    const lines = bus.linesTo('COM3').slice(before).filter((line) => line !== '?');
    expect(lines.slice(48, 52)).toEqual(['Y 0 1', 'Y 1 1', 'P 0', 'Z 1']);
    expect(lines).not.toContain('K 0');
  });

  it.each<[string, (unit: FakeShifterUnit) => void, string, boolean]>([
    ['a readback that differs', (u) => (u.ignoreEffect = (l) => l === 'S 2 5 1 20'), READBACK_MISMATCH_MESSAGE, false],
    ['an ERR reply to one mapping line', (u) => (u.replaceReply = (l) => (l === 'S 1 3 1 2' ? ['ERR range'] : undefined)), 'ERR range', false],
    ['an ERR reply during the readback', (u) => (u.replaceReply = (l) => (l === 'Q' ? ['ERR format'] : undefined)), 'ERR format', false],
    ['a failing flash write', (u) => (u.replaceReply = (l) => (l === 'W' ? ['ERR flash'] : undefined)), 'ERR flash', true],
  ])('fails on %s and keeps the edits', async (_name, fault, message, wSent) => {
    const c = await connected();
    const edited = editTable(c);
    fault(shifter);
    const result = await run(c.saveDevice());
    expect(result).toEqual([message]);
    expect(state().error).toBe(message);
    expect(state().dirty).toBe(true);
    expect(state().config).toEqual(edited);
    expect(state().saving).toBe(false);
    expect(bus.linesTo('COM3').includes('W')).toBe(wSent);
    if (!wSent) expect(shifter.flash.table[2][5]).toEqual({ type: 1, param: 3 });
  });

  it('fails with the read time-out when the readback never completes', async () => {
    const c = await connected();
    editTable(c);
    shifter.withhold = (reply) => reply === 'OK';
    const saving = c.saveDevice();
    expect(await run(saving, 7000)).toEqual([READ_TIMEOUT_MESSAGE]);
    expect(bus.linesTo('COM3')).not.toContain('W');
  });

  it('refuses an invalid table with every message, sending nothing', async () => {
    const c = await connected();
    const config = defaultShifterConfig();
    config[0][9] = { type: MappingAction.Latch, param: 8 };
    c.replaceConfig(config);
    c.updateSettings({ ledModes: [3, 1], activeLow: false, startupLayer: 0 });
    const before = bus.sent.length;
    const result = await c.saveDevice();
    expect(result).toEqual([
      'Layer 0: Gear 8 and Button 2 both use button 8.',
      'The LED or startup settings are invalid.',
    ]);
    expect(state().error).toBe(result[0]);
    expect(bus.sent.length).toBe(before);
  });

  it('refuses without a complete read, and while a restore runs', async () => {
    const c = create();
    expect(await c.saveDevice()).toEqual([NOT_READ_MESSAGE]);
    expect(state().error).toBeNull();
    await run(c.connect('COM3'));
    const restoring = c.restoreDefaults();
    const before = bus.sent.length;
    expect(await c.saveDevice()).toEqual([BUSY_MESSAGE]);
    expect(bus.sent.length).toBe(before);
    await run(restoring);
  });
});

describe('restore', () => {
  it('loads the defaults into the editor, unsaved and dirty, even when nothing changed', async () => {
    const c = await connected();
    expect(await run(c.restoreDefaults())).toEqual([]);
    expect(bus.linesTo('COM3').filter((line) => line !== '?').slice(-4)).toEqual(['D', 'V', 'G', 'Q']);
    expect(state().dirty).toBe(true);
    expect(state().configReady).toBe(true);
    expect(state().reading).toBe(false);
    expect(state().log.at(-1)).toBe('Defaults loaded. Save to device to keep them after power-off.');
    expect(await run(c.saveDevice())).toEqual([]);
    expect(state().dirty).toBe(false);
  });

  it.each<[string, (unit: FakeShifterUnit) => void, string]>([
    ['a read time-out', (u) => (u.withhold = (r) => r.startsWith('Q ')), `Error: ${READ_TIMEOUT_MESSAGE}`],
    ['an ERR reply in the read', (u) => (u.replaceReply = (l) => (l === 'G' ? ['ERR cmd'] : undefined)), 'Error: ERR cmd'],
  ])('reports %s as text and marks the table unread', async (_name, fault, message) => {
    const c = await connected();
    fault(shifter);
    // The result carries the failure's message, so the page can say the restore failed.
    expect(await run(c.restoreDefaults(), 7000)).toEqual([message.replace(/^Error: /, '')]);
    expect(state().error).toBe(message);
    expect(state().configReady).toBe(false);
    expect(state().reading).toBe(false);
  });

  it('reports a failed send of D with the host\'s message', async () => {
    const c = await connected();
    bus.failure = (cmd) => (cmd === 'send_serial_command' ? 'Could not send command: broken pipe' : undefined);
    await run(c.restoreDefaults());
    bus.failure = () => undefined;
    expect(state().error).toBe('Could not send command: broken pipe');
  });

  it('does nothing while disconnected', async () => {
    const c = create();
    await run(c.restoreDefaults());
    expect(bus.sent).toEqual([]);
  });
});

describe('mode switch', () => {
  it.each<[string, string | null, string, string]>([
    ['0.6', '0.6', 'B 1', 'B 0'],
    ['0.5', '0.5', 'B 1', 'B 0'],
    ['0.10 (above 0.5)', '0.10', 'B 1', 'B 0'],
    ['1.0', '1.0', 'B 1', 'B 0'],
    ['0.4', '0.4', 'A 1', 'A -1'],
    ['0.4.9', '0.4.9', 'A 1', 'A -1'],
    ['no identity', null, 'A 1', 'A -1'],
  ])('firmware %s', async (_name, version, sequentialLine, normalLine) => {
    shifter.identityLine = version === null ? 'hello' : shifterIdentityLine({ version });
    const c = await connected();
    await run(c.setSequential(true), 50);
    await run(c.setSequential(false), 50);
    const lines = bus.linesTo('COM3').filter((line) => /^[AB] /.test(line));
    expect(lines).toEqual([sequentialLine, normalLine]);
    expect(events).toEqual([
      ['shift_mode_changed', { mode: 'sequential' }],
      ['shift_mode_changed', { mode: 'normal' }],
    ]);
    await vi.advanceTimersByTimeAsync(1100);
    expect(state().error).toBeNull();
    expect(state().activeLayer).toBe(0);
  });

  it('follows the unit\'s layer after a switch', async () => {
    const c = await connected();
    await run(c.setSequential(true), 1100);
    expect(state().activeLayer).toBe(1);
  });

  it('reports the event but sends nothing while disconnected', async () => {
    const c = create();
    await run(c.setSequential(true));
    expect(events).toEqual([['shift_mode_changed', { mode: 'sequential' }]]);
    expect(bus.sent).toEqual([]);
  });

  it('shows a failed send', async () => {
    const c = await connected();
    bus.failure = (cmd) => (cmd === 'send_serial_command' ? 'COM3 is not connected' : undefined);
    await run(c.setSequential(true), 10);
    bus.failure = () => undefined;
    expect(state().error).toBe('COM3 is not connected');
  });
});

describe('port list', () => {
  it('scans at creation and keeps or moves the selection', async () => {
    bus.plug(usbPort('COM9'), null);
    const c = create();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().ports.map((p) => p.portName)).toEqual(['COM3', 'COM9']);
    expect(state().selectedPort).toBe('COM3');
    expect(state().scanning).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    expect(state().scanning).toBe(false);

    c.setSelectedPort('COM9');
    bus.unplug('COM3');
    await run(c.scan(), 0);
    expect(state().selectedPort).toBe('COM9');
    bus.unplug('COM9');
    await run(c.scan(), 0);
    expect(state().selectedPort).toBe('');
  });

  it('shows a failed scan and keeps the list', async () => {
    const c = create();
    await vi.advanceTimersByTimeAsync(0);
    bus.failure = (cmd) => (cmd === 'list_serial_devices' ? 'Could not scan serial ports: denied' : undefined);
    await run(c.scan(), 0);
    expect(state().error).toBe('Could not scan serial ports: denied');
    expect(state().ports).toHaveLength(1);
  });

  it('polls every 2 s and replaces the list only when names or serials change', async () => {
    bus.plug(usbPort('COM9', { serialNumber: 'A' }), null);
    create();
    await vi.advanceTimersByTimeAsync(0);
    const first = state().ports;
    // Reordered: same signature, same list object.
    const com3 = bus.ports.get('COM3');
    bus.unplug('COM3');
    if (com3) bus.ports.set('COM3', com3);
    await vi.advanceTimersByTimeAsync(2000);
    expect(state().ports).toBe(first);
    // A changed product text alone is not seen either.
    bus.plug(usbPort('COM9', { serialNumber: 'A', product: 'Other' }), null);
    await vi.advanceTimersByTimeAsync(2000);
    expect(state().ports).toBe(first);
    bus.plug(usbPort('COM9', { serialNumber: 'B' }), null);
    await vi.advanceTimersByTimeAsync(2000);
    expect(state().ports).not.toBe(first);
    expect(state().ports.map((p) => p.serialNumber).sort()).toEqual(['3c9e41d07a52b86f0e1d4a97', 'B']);
    expect(state().selectedPort).toBe('COM3');
  });

  it.each<[string, string[], string]>([
    ['empty', [], ''],
    ['sorted by name and serial', ['COM9|x', 'COM10|'], 'COM10|,COM9|x'],
  ])('signature of %s', (_name, entries, signature) => {
    const ports = entries.map((entry) => {
      const [name, serial] = entry.split('|');
      return usbPort(name, { serialNumber: serial === '' ? null : serial });
    });
    expect(portListSignature(ports)).toBe(signature);
  });
});

describe('editing', () => {
  it('clears dirty when an edit is undone', async () => {
    const c = await connected();
    const original = state().settings;
    c.updateSettings({ ...original, activeLow: true });
    expect(state().dirty).toBe(true);
    c.updateSettings({ ...original });
    expect(state().dirty).toBe(false);
    c.replaceConfig(setButtonRole(state().config, 0, 'latch'));
    expect(state().dirty).toBe(true);
    c.replaceConfig(setButtonRole(state().config, 0, 'toggle'));
    expect(state().dirty).toBe(false);
  });

  it('keeps the last 80 log lines', async () => {
    const c = await connected();
    shifter.unsolicited.push(...Array.from({ length: 90 }, (_, i) => `note ${i}`));
    await vi.advanceTimersByTimeAsync(100);
    expect(state().log).toHaveLength(80);
    expect(state().log[0]).toBe('< note 10');
    expect(state().log.at(-1)).toBe('< note 89');
    expect(c).toBeDefined();
  });

  it('shows an error line that arrives outside a read', async () => {
    await connected();
    shifter.unsolicited.push('ERR flash');
    await vi.advanceTimersByTimeAsync(100);
    expect(state().error).toBe('ERR flash');
    expect(state().log.at(-1)).toBe('< ERR flash');
    expect(state().status).toBe('connected');
  });
});

describe('demo device', () => {
  it('starts connected with the demo unit and never calls the host', async () => {
    const c = create({ demo: true });
    await vi.advanceTimersByTimeAsync(5000);
    const s = state();
    expect(s.status).toBe('connected');
    expect(s.ports.map((p) => p.portName)).toEqual(['COM4']);
    expect(s.selectedPort).toBe('COM4');
    expect(s.firmware).toBe('0.6');
    expect(s.identity?.modelCode).toBe('shifter-dorva');
    expect(s.activeGear).toBe(3);
    expect(s.settings.gearLock).toBe(true);
    expect(s.log).toEqual(['Demo device ready']);
    await c.connect('COM3');
    await c.scan();
    await c.disconnect();
    expect(bus.host.invocations).toEqual([]);
  });

  it.each<[number, number]>([
    [8, 1],
    [3, 32],
    [1, 16],
    [-1, 0],
    [9, 0],
  ])('setDemoActiveGear(%i) gives bits %i', (gear, bits) => {
    const c = create({ demo: true });
    c.setDemoActiveGear(gear);
    expect(state().liveBits).toBe(bits);
  });

  it('saves, restores and switches without a unit', async () => {
    const c = create({ demo: true });
    c.updateSettings({ ...state().settings, activeLow: true });
    expect(state().dirty).toBe(true);
    expect(await c.saveDevice()).toEqual([]);
    expect(state().dirty).toBe(false);
    expect(state().log.at(-1)).toBe('Demo configuration saved');
    c.replaceConfig(setButtonRole(state().config, 0, 'none'));
    await c.restoreDefaults();
    expect(state().config).toEqual(defaultShifterConfig());
    expect(state().settings).toEqual({ ledModes: [1, 1], activeLow: false, startupLayer: 0, gearLock: true });
    expect(state().dirty).toBe(false);
    await c.setSequential(true);
    expect(state().activeLayer).toBe(1);
    expect(events).toEqual([['shift_mode_changed', { mode: 'sequential' }]]);
  });

  it('does not simulate gears outside demo mode', () => {
    const c = create();
    c.setDemoActiveGear(8);
    expect(state().liveBits).toBe(0);
  });
});

describe('ShifterSession hook', () => {
  it('publishes the controller\'s state and keeps one controller across renders', async () => {
    const rendered = renderHook(() => ShifterSession({ demo: false, enabled: true }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(rendered.result.current.ports.map((p) => p.portName)).toEqual(['COM3']);
    const connect = rendered.result.current.connect;
    await act(async () => {
      const done = connect('COM3');
      await vi.advanceTimersByTimeAsync(1000);
      await done;
    });
    expect(rendered.result.current.status).toBe('connected');
    expect(rendered.result.current.connect).toBe(connect);
    rendered.unmount();
    const reads = bus.callsFor('COM3', 'read_serial_lines');
    await vi.advanceTimersByTimeAsync(1000);
    expect(bus.callsFor('COM3', 'read_serial_lines')).toBe(reads);
  });

  it('scans once and polls at one pace under StrictMode\'s repeated effects', async () => {
    const rendered = renderHook(() => ShifterSession({ demo: false, enabled: true }), { wrapper: StrictMode });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bus.host.commands().filter((cmd) => cmd === 'list_serial_devices')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(bus.host.commands().filter((cmd) => cmd === 'list_serial_devices')).toHaveLength(3);
    rendered.unmount();
  });

  it('runs no port poll outside the desktop host', async () => {
    FakeHost.uninstall();
    const rendered = renderHook(() => ShifterSession({ demo: false, enabled: true }));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(rendered.result.current.ports).toEqual([]);
    await act(async () => {
      await rendered.result.current.connect('COM3');
    });
    expect(rendered.result.current.status).toBe('error');
    expect(rendered.result.current.error).toBe('Serial access is available in the desktop build.');
    expect(bus.host.invocations).toEqual([]);
  });
});

describe('a silent port', () => {
  it('times out after 6 s with the port closed', async () => {
    bus.plug(usbPort('COM8'), new SilentUnit());
    const c = create();
    const done = c.connect('COM8');
    await vi.advanceTimersByTimeAsync(5900);
    expect(state().status).toBe('connected');
    await run(done, 200);
    expect(state().error).toBe(READ_TIMEOUT_MESSAGE);
    expect(bus.isOpen('COM8')).toBe(false);
  });
});

describe('wire sequence', () => {
  // The same lines are replayed against the unit simulator of the desktop tests, which must accept each.
  const fixture = join(import.meta.dirname, '..', 'testing', 'shifter-session.lines');

  it('connect, save of an edit, restore and mode switch send exactly the recorded lines', async () => {
    const c = await connected();
    const config = state().config.map((row) => row.map((entry) => ({ ...entry })));
    config[2][5] = { type: MappingAction.Hold, param: 20 };
    c.replaceConfig(config);
    c.updateSettings({ ...state().settings, ledModes: [2, 0], gearLock: true });
    expect(await run(c.saveDevice())).toEqual([]);
    await run(c.restoreDefaults());
    await run(c.setSequential(true), 50);
    const sent = bus.linesTo('COM3').filter((line) => line !== '?');
    const recorded = readFileSync(fixture, 'utf8').split('\n').filter((line) => line !== '');
    expect(sent).toEqual(recorded);
    expect(state().log.filter((line) => line.startsWith('< ERR'))).toEqual([]);
  });
});
