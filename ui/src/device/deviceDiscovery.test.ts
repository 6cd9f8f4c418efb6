import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import type { SerialDevice } from '../bridge';
import { classifyPorts, type ClassifiedPort, type DeviceClaim } from './portClassification';
import {
  DiscoveryEngine,
  assignFamilies,
  probePort,
  type DiscoveryHandbrake,
  type DiscoveryShifter,
} from './deviceDiscovery';
import {
  FakeHandbrakeUnit,
  FakeSerialBus,
  FakeShifterUnit,
  SilentUnit,
  shifterIdentityLine,
  usbPort,
  type Unit,
} from '../testing/fakeSerialBus';

const unknownPort = (name: string) =>
  usbPort(name, { manufacturer: 'FTDI', product: 'USB Serial', vid: 0x0403, pid: 0x6001 });

describe('assignFamilies', () => {
  const ports = (...devices: SerialDevice[]) => classifyPorts(devices, []);
  it.each<[string, ClassifiedPort[], [string, string | null][], string[], string | null, string | null, string[]]>([
    ['nothing listed', [], [], [], null, null, []],
    ['one shifter by its product text', ports(usbPort('COM3')), [], [], 'COM3', null, []],
    ['two shifters', ports(usbPort('COM3'), usbPort('COM4', { product: 'Quorvel Kessa' })), [], [], null, null, []],
    [
      'a shifter and a handbrake',
      ports(usbPort('COM3'), usbPort('COM4', { product: 'Quorvel Handbrake' })),
      [],
      [],
      'COM3',
      'COM4',
      [],
    ],
    [
      'units of unknown model, in list order',
      ports(usbPort('COM7', { product: 'Quorvel' }), usbPort('COM5', { product: 'Quorvel' })),
      [],
      [],
      null,
      null,
      ['COM5', 'COM7'],
    ],
    ['a busy unit is not probed', ports(usbPort('COM5', { product: 'Quorvel' })), [], ['COM5'], null, null, []],
    [
      'probe results decide the family; probed without a model is in neither',
      ports(usbPort('COM5', { product: 'Quorvel' }), usbPort('COM6', { product: 'Quorvel' }), usbPort('COM7', { product: 'Quorvel' })),
      [
        ['COM5', 'handbrake-kessa'],
        ['COM6', null],
        ['COM7', 'not-a-model'],
      ],
      [],
      null,
      'COM5',
      [],
    ],
    [
      'a product model wins over a probe result',
      ports(usbPort('COM3')),
      [['COM3', 'handbrake-dorva']],
      [],
      'COM3',
      null,
      [],
    ],
    ['other ports are never probed', ports(unknownPort('COM1')), [], [], null, null, []],
  ])('%s', (_name, devices, results, busy, shifterPort, handbrakePort, toProbe) => {
    expect(assignFamilies(devices, new Map(results), new Set(busy))).toEqual({ shifterPort, handbrakePort, toProbe });
  });

  it('leaves claimed ports out', () => {
    const port = unknownPort('COM9');
    const [claimed] = classifyPorts([port], [claimFor(port, 'shifter-dorva')]);
    expect(claimed.kind).toBe('claimed');
    expect(assignFamilies([claimed], new Map(), new Set())).toEqual({ shifterPort: null, handbrakePort: null, toProbe: [] });
  });
});

function claimFor(port: SerialDevice, model: string): DeviceClaim {
  const [classified] = classifyPorts([port], []);
  return { fingerprint: classified.fingerprint, unit: 'unit-1', displayName: 'My unit', model };
}

let bus: FakeSerialBus;

beforeEach(() => {
  vi.useFakeTimers();
  bus = new FakeSerialBus().install();
});

afterEach(() => {
  FakeHost.uninstall();
  vi.useRealTimers();
});

describe('probePort', () => {
  it('ends with the model the unit names and closes the port', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeShifterUnit());
    const probing = probePort('COM5');
    await vi.advanceTimersByTimeAsync(100);
    expect((await probing)?.code).toBe('shifter-dorva');
    expect(bus.linesTo('COM5')).toEqual(['V']);
    expect(bus.isOpen('COM5')).toBe(false);
  });

  it.each<[string, Unit]>([
    ['never answers', new SilentUnit()],
    ['names a model outside the catalogue', new FakeShifterUnit(shifterIdentityLine({ model: 'shifter-unknown' }))],
    ['answers "V" without a space', { handle: (line) => (line === 'V' ? ['V'] : []) }],
    ['answers with a lower-case identity', { handle: () => ['v QuorvelShifterDorva 0.6'] }],
  ])('ends with none after the 3 s window when the unit %s', async (_name, unit) => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), unit);
    let settled = false;
    const probing = probePort('COM5').finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(2950);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(await probing).toBeNull();
    // "V" every 300 ms within the window, reads every 60 ms.
    const sent = bus.linesTo('COM5');
    expect(sent.every((line) => line === 'V')).toBe(true);
    expect(sent.length).toBeGreaterThanOrEqual(9);
    expect(sent.length).toBeLessThanOrEqual(11);
    expect(bus.isOpen('COM5')).toBe(false);
  });

  it('finds an identity among other lines', async () => {
    bus.plug(usbPort('COM5'), { handle: () => ['hello', 'L 3', 'V QuorvelHandbrake 1.0'] });
    const probing = probePort('COM5');
    await vi.advanceTimersByTimeAsync(100);
    expect((await probing)?.code).toBe('handbrake-dorva');
  });

  it('fails when the port cannot be opened, without closing it', async () => {
    bus.plug(usbPort('COM5'), new SilentUnit());
    await bus.host.internals.invoke('connect_serial', { portName: 'COM5' });
    await expect(probePort('COM5')).rejects.toBe('Could not open COM5: Access is denied.');
    expect(bus.callsFor('COM5', 'disconnect_serial')).toBe(0);
    expect(bus.isOpen('COM5')).toBe(true);
  });

  it('fails on a failed read and still closes the port', async () => {
    bus.plug(usbPort('COM5'), new SilentUnit());
    bus.failure = (cmd) => (cmd === 'read_serial_lines' ? 'Could not read device response: gone' : undefined);
    await expect(probePort('COM5')).rejects.toBe('Could not read device response: gone');
    expect(bus.isOpen('COM5')).toBe(false);
  });
});

/** A controller as discovery sees it: connect opens the port on the bus and reads nothing. */
class FakeController implements DiscoveryShifter, DiscoveryHandbrake {
  status: DiscoveryShifter['status'] = 'disconnected';
  selectedPort = '';
  port: string | null = null;
  handoffPort: string | null = null;
  readonly connects: string[] = [];
  outcome: 'connected' | 'error' = 'connected';

  constructor(private readonly changed: () => void) {}

  connect = async (port?: string): Promise<void> => {
    if (port === undefined) return;
    this.connects.push(port);
    this.selectedPort = port;
    this.port = port;
    this.set('connecting');
    await vi.advanceTimersByTimeAsync(0);
    await new Promise((resolve) => setTimeout(resolve, 200));
    this.set(this.outcome);
  };

  set(status: DiscoveryShifter['status']): void {
    this.status = status;
    this.changed();
  }
}

/** Discovery fed the way the app frame feeds it: again after every change of its inputs. */
function frame(options: { claims?: DeviceClaim[]; handbrakeEnabled?: boolean } = {}) {
  const engine = new DiscoveryEngine();
  let devices: ClassifiedPort[] = [];
  let scheduled = false;
  const render = () => {
    devices = classifyPorts([...bus.ports.values()].map((p) => p.device), options.claims ?? []);
    engine.update({
      devices,
      shifter: { ...shifter, connect: shifter.connect },
      handbrake: { ...handbrake, connect: handbrake.connect },
      handbrakeEnabled: options.handbrakeEnabled ?? true,
    });
  };
  const changed = () => {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      render();
    });
  };
  const shifter = new FakeController(changed);
  const handbrake = new FakeController(changed);
  engine.subscribe(changed);
  const modelOf = (name: string) => {
    const device = devices.find((d) => d.port.portName === name);
    return device ? engine.getSnapshot().modelOf(device) : undefined;
  };
  const probes = (name: string) => bus.callsFor(name, 'connect_serial');
  return { engine, shifter, handbrake, render, modelOf, probes, get devices() { return devices; } };
}

describe('DiscoveryEngine', () => {
  it('connects the single shifter known from its product text, once, without probing', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(500);
    expect(f.shifter.connects).toEqual(['COM3']);
    expect(f.probes('COM3')).toBe(0);
    expect(f.modelOf('COM3')).toBe('shifter-dorva');
    // The user disconnects: not reconnected while the port stays listed.
    f.shifter.set('disconnected');
    await vi.advanceTimersByTimeAsync(5000);
    f.render();
    expect(f.shifter.connects).toEqual(['COM3']);
    // Unplugged and plugged in again: connected afresh.
    const port = bus.ports.get('COM3');
    bus.unplug('COM3');
    f.render();
    if (port) bus.ports.set('COM3', port);
    f.render();
    await vi.advanceTimersByTimeAsync(500);
    expect(f.shifter.connects).toEqual(['COM3', 'COM3']);
  });

  it('does not reconnect after a failed auto-connect', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    const f = frame();
    f.shifter.outcome = 'error';
    f.render();
    await vi.advanceTimersByTimeAsync(2000);
    f.render();
    expect(f.shifter.status).toBe('error');
    expect(f.shifter.connects).toEqual(['COM3']);
  });

  it('connects neither of two shifters but names both', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    bus.plug(usbPort('COM4', { product: 'Quorvel Kessa' }), new FakeShifterUnit());
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.shifter.connects).toEqual([]);
    expect([f.modelOf('COM3'), f.modelOf('COM4')]).toEqual(['shifter-dorva', 'shifter-kessa']);
  });

  it('probes a unit of unknown model once, then connects it as the shifter', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeShifterUnit());
    const f = frame();
    f.render();
    expect(f.modelOf('COM5')).toBeNull();
    await vi.advanceTimersByTimeAsync(500);
    expect(f.probes('COM5')).toBe(1);
    expect(f.modelOf('COM5')).toBe('shifter-dorva');
    expect(f.shifter.connects).toEqual(['COM5']);
    expect(f.handbrake.connects).toEqual([]);
  });

  it('probes a silent unit three times, 1 s apart, then leaves it without a model until replugged', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new SilentUnit());
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(100);
    expect(f.probes('COM5')).toBe(1);
    await vi.advanceTimersByTimeAsync(3000 + 800);
    expect(f.probes('COM5')).toBe(1);
    await vi.advanceTimersByTimeAsync(400);
    expect(f.probes('COM5')).toBe(2);
    await vi.advanceTimersByTimeAsync(2 * 4200);
    expect(f.probes('COM5')).toBe(3);
    await vi.advanceTimersByTimeAsync(20000);
    f.render();
    expect(f.probes('COM5')).toBe(3);
    expect(f.modelOf('COM5')).toBeNull();
    expect(f.shifter.connects).toEqual([]);
    expect(bus.isOpen('COM5')).toBe(false);

    const port = bus.ports.get('COM5');
    bus.unplug('COM5');
    f.render();
    if (port) bus.ports.set('COM5', port);
    f.render();
    await vi.advanceTimersByTimeAsync(100);
    expect(f.probes('COM5')).toBe(4);
  });

  it('counts a port that cannot be opened as an attempt', async () => {
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new SilentUnit());
    bus.failure = (cmd) => (cmd === 'connect_serial' ? 'Could not open COM5: busy' : undefined);
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.probes('COM5')).toBe(3);
    expect(f.modelOf('COM5')).toBeNull();
  });

  it('probes ports one at a time, in list order', async () => {
    bus.plug(usbPort('COM6', { product: 'Quorvel' }), new FakeHandbrakeUnit());
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeShifterUnit());
    const opened: string[] = [];
    bus.failure = (cmd, port) => {
      if (cmd === 'connect_serial') {
        expect(bus.isOpen('COM5') || bus.isOpen('COM6')).toBe(false);
        opened.push(port);
      }
      return undefined;
    };
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(opened.slice(0, 2)).toEqual(['COM5', 'COM6']);
    expect(f.modelOf('COM5')).toBe('shifter-dorva');
    expect(f.modelOf('COM6')).toBe('handbrake-dorva');
    expect(f.shifter.connects).toEqual(['COM5']);
    expect(f.handbrake.connects).toEqual(['COM6']);
  });

  it('starts no probe while a controller is connecting, and starts it once the connect ends', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeHandbrakeUnit());
    const f = frame();
    f.shifter.status = 'connecting';
    f.shifter.selectedPort = 'COM9';
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.probes('COM5')).toBe(0);
    f.shifter.set('disconnected');
    await vi.advanceTimersByTimeAsync(10);
    expect(f.probes('COM5')).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.handbrake.connects).toEqual(['COM5']);
    expect(f.shifter.connects).toEqual(['COM3']);
  });

  it('connects each family to its own port', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    bus.plug(usbPort('COM4', { product: 'Quorvel Handbrake' }), new FakeHandbrakeUnit());
    const f = frame();
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.shifter.connects).toEqual(['COM3']);
    expect(f.handbrake.connects).toEqual(['COM4']);
  });

  it('skips the shifter while the handbrake holds its port', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    const f = frame();
    f.handbrake.port = 'COM3';
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.shifter.connects).toEqual([]);
  });

  it.each<[string, string, string, boolean, string[]]>([
    ['the shifter holds its port', 'connected', 'COM4', true, []],
    ['the shifter is connecting to its port', 'connecting', 'COM4', true, []],
    ['the shifter holds another port', 'connected', 'COM1', true, ['COM4']],
    ['the handbrake is disabled', 'disconnected', '', false, []],
  ])('handbrake auto-connect when %s', async (_name, shifterStatus, shifterPort, enabled, connects) => {
    bus.plug(usbPort('COM4', { product: 'Quorvel Handbrake' }), new FakeHandbrakeUnit());
    const f = frame({ handbrakeEnabled: enabled });
    f.shifter.status = shifterStatus as DiscoveryShifter['status'];
    f.shifter.selectedPort = shifterPort;
    f.render();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.handbrake.connects).toEqual(connects);
  });

  describe('hand-over', () => {
    it('makes a maker\'s unit without a model the single handbrake', async () => {
      bus.plug(usbPort('COM5', { product: 'Quorvel' }), new SilentUnit());
      const f = frame();
      f.render();
      await vi.advanceTimersByTimeAsync(20000);
      expect(f.modelOf('COM5')).toBeNull();
      f.shifter.handoffPort = 'COM5';
      f.render();
      await vi.advanceTimersByTimeAsync(100);
      expect(f.modelOf('COM5')).toBe('handbrake-dorva');
      expect(f.handbrake.connects).toEqual(['COM5']);
    });

    it('only renames an unknown port, and leaves a claimed port its claim', async () => {
      const other = unknownPort('COM8');
      const claimed = unknownPort('COM9');
      bus.plug(other, null);
      bus.plug({ ...claimed, serialNumber: 'CLAIMED' }, null);
      const f = frame({ claims: [claimFor({ ...claimed, serialNumber: 'CLAIMED' }, 'shifter-kessa')] });
      f.render();
      f.shifter.handoffPort = 'COM8';
      f.render();
      f.shifter.handoffPort = 'COM9';
      f.render();
      await vi.advanceTimersByTimeAsync(1000);
      expect(f.modelOf('COM8')).toBe('handbrake-dorva');
      expect(f.modelOf('COM9')).toBe('shifter-kessa');
      expect(f.handbrake.connects).toEqual([]);
      expect(f.shifter.connects).toEqual([]);
    });
  });

  it('does nothing outside the desktop host', async () => {
    bus.plug(usbPort('COM3'), new FakeShifterUnit());
    bus.plug(usbPort('COM5', { product: 'Quorvel' }), new FakeShifterUnit());
    const f = frame();
    FakeHost.uninstall();
    f.render();
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.shifter.connects).toEqual([]);
    expect(bus.host.invocations).toEqual([]);
    expect(f.modelOf('COM3')).toBe('shifter-dorva');
  });
});
