// Simulated serial ports and units behind the page-side fake host, for controller and discovery tests.
// The bus answers the five serial commands the way the back end does (exclusive open, "<port> is not
// connected", lines since the previous read); the units answer the device line protocol.
import { FakeHost } from './fakeHost';
import type { SerialDevice } from '../bridge';

export interface Unit {
  /** The reply lines to one received command line. */
  handle(line: string): string[];
}

// ---- Shifter unit ----

export interface ShifterMemory {
  table: { type: number; param: number }[][];
  ledModes: [number, number];
  activeLow: boolean;
  startupLayer: number;
  gearLock: boolean;
}

export function shifterFactoryMemory(): ShifterMemory {
  const row = () => [
    ...[8, 6, 4, 2, 1, 3, 5, 7].map((gear) => ({ type: 1, param: gear })),
    { type: 3, param: 1 },
    { type: 1, param: 10 },
    { type: 0, param: 0 },
    { type: 0, param: 0 },
  ];
  const table = [row(), row(), row(), row()];
  table[1][5] = { type: 1, param: 13 };
  table[1][2] = { type: 1, param: 14 };
  return { table, ledModes: [1, 1], activeLow: false, startupLayer: 0, gearLock: false };
}

const cloneMemory = (memory: ShifterMemory): ShifterMemory => ({
  ...memory,
  table: memory.table.map((row) => row.map((entry) => ({ ...entry }))),
  ledModes: [...memory.ledModes],
});

export function shifterIdentityLine(options: { version?: string; model?: string; uid?: string } = {}): string {
  const { version = '0.6', model = 'shifter-dorva', uid = '3c9e41d07a52b86f0e1d4a97' } = options;
  return (
    `V QuorvelShifterDorva ${version} proto=1 model=${model} hw=v1 uid=${uid} inputs=12 layers=4 ` +
    'buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0'
  );
}

export class FakeShifterUnit implements Unit {
  working: ShifterMemory;
  flash: ShifterMemory;
  live = false;
  inputs = 0;
  baseLayer = 0;
  forcedLayer = -1;
  /** Reply lines the unit has to send on its own (live reports). */
  readonly unsolicited: string[] = [];
  /** Fault knobs: a reply that replaces the normal answer, lines whose effect is lost, replies withheld. */
  replaceReply: (line: string) => string[] | undefined = () => undefined;
  ignoreEffect: (line: string) => boolean = () => false;
  withhold: (reply: string) => boolean = () => false;
  /** Firmware that reports the fifth settings value (gear lock). */
  reportsGearLock = true;

  constructor(
    public identityLine = shifterIdentityLine(),
    flash: ShifterMemory = shifterFactoryMemory(),
  ) {
    this.flash = cloneMemory(flash);
    this.working = cloneMemory(flash);
  }

  /** Old firmware (before 0.5) has no `B` command. */
  private get hasModeCommand(): boolean {
    const version = this.identityLine.split(/\s+/)[2] ?? '0';
    const [major, minor] = version.split('.').map((piece) => parseInt(piece, 10) || 0);
    return major > 0 || (minor ?? 0) >= 5;
  }

  activeLayer(): number {
    return this.forcedLayer >= 0 ? this.forcedLayer : this.baseLayer;
  }

  setInputs(bits: number): void {
    this.inputs = bits;
    if (this.live) this.unsolicited.push(`L ${bits.toString(16).toUpperCase()}`);
  }

  handle(line: string): string[] {
    const replaced = this.replaceReply(line);
    const replies = replaced ?? this.answer(line);
    return replies.filter((reply) => !this.withhold(reply));
  }

  private answer(line: string): string[] {
    const [command, ...args] = line.split(' ');
    const numbers = args.map(Number);
    const ok = (apply: () => void, valid = true) => {
      if (!valid) return ['ERR range'];
      if (!this.ignoreEffect(line)) apply();
      return ['OK'];
    };
    const w = this.working;
    switch (command) {
      case 'V':
        return [this.identityLine];
      case 'G': {
        const lines: string[] = [];
        w.table.forEach((row, layer) =>
          row.forEach((entry, input) => lines.push(`G ${layer} ${input} ${entry.type} ${entry.param}`)),
        );
        return [...lines, 'OK'];
      }
      case 'Q': {
        const values = [w.ledModes[0], w.ledModes[1], w.activeLow ? 1 : 0, w.startupLayer];
        if (this.reportsGearLock) values.push(w.gearLock ? 1 : 0);
        return [`Q ${values.join(' ')}`];
      }
      case 'M':
        return ok(() => {
          this.live = numbers[0] === 1;
          if (this.live) this.unsolicited.push(`L ${this.inputs.toString(16).toUpperCase()}`);
        });
      case '?':
        return [`? layer=${this.activeLayer()} base=${this.baseLayer} forced=${this.forcedLayer}`];
      case 'S': {
        if (args.length !== 4 || !numbers.every(Number.isInteger)) return ['ERR format'];
        const [layer, input, type, param] = numbers;
        const inRange = (value: number, low: number, high: number) => value >= low && value <= high;
        const valid =
          inRange(layer, 0, 3) &&
          inRange(input, 0, 11) &&
          inRange(type, 0, 4) &&
          (type === 1 || type === 4 ? inRange(param, 1, 32) : true) &&
          (type === 2 || type === 3 ? inRange(param, 0, 3) : true);
        return ok(() => (w.table[layer][input] = { type, param }), valid);
      }
      case 'Y':
        return ok(() => (w.ledModes[numbers[0]] = numbers[1]), [0, 1].includes(numbers[0]) && [0, 1, 2].includes(numbers[1]));
      case 'P':
        return ok(() => (w.activeLow = numbers[0] === 1), [0, 1].includes(numbers[0]));
      case 'Z':
        return ok(() => (w.startupLayer = numbers[0]), [0, 1, 2, 3].includes(numbers[0]));
      case 'K':
        if (!this.reportsGearLock) return ['ERR cmd'];
        return ok(() => (w.gearLock = numbers[0] === 1), [0, 1].includes(numbers[0]));
      case 'W':
        return ok(() => (this.flash = cloneMemory(w)));
      case 'D':
        return ok(() => (this.working = shifterFactoryMemory()));
      case 'B':
        if (!this.hasModeCommand) return ['ERR cmd'];
        return ok(() => (this.baseLayer = numbers[0] === 1 ? 1 : 0), [0, 1].includes(numbers[0]));
      case 'A':
        return ok(() => (this.forcedLayer = numbers[0] === 1 ? 1 : -1), [1, -1].includes(numbers[0]));
      default:
        return ['ERR cmd'];
    }
  }
}

// ---- Handbrake unit ----

export function handbrakeIdentityLine(options: { model?: string; uid?: string } = {}): string {
  const { model = 'handbrake-dorva', uid = '0a1b2c3d4e5f60718293a4b5' } = options;
  return `V QuorvelHandbrake 1.2 proto=1 model=${model} hw=v1 uid=${uid} eeprom=0`;
}

export class FakeHandbrakeUnit implements Unit {
  settings = [1800, 2170, 0, 2, 8, 3, 1, 50];
  curve = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100];
  flash = { settings: [...this.settings], curve: [...this.curve] };
  live = false;

  constructor(public identityLine = handbrakeIdentityLine()) {}

  handle(line: string): string[] {
    const [command, ...args] = line.split(' ');
    const numbers = args.map(Number);
    switch (command) {
      case 'V':
        return [this.identityLine];
      case 'Q':
        return [`Q ${this.settings.join(' ')}`];
      case 'G':
        return [...this.curve.map((percent, index) => `U ${index} ${percent}`), 'OK'];
      case 'M':
        this.live = numbers[0] === 1;
        return ['OK'];
      case 'A':
        this.settings[0] = numbers[0];
        this.settings[1] = numbers[1];
        return ['OK'];
      case 'I':
        this.settings[2] = numbers[0];
        return ['OK'];
      case 'N':
        this.settings[3] = numbers[0];
        return ['OK'];
      case 'Z':
        this.settings[4] = numbers[0];
        this.settings[5] = numbers[1];
        return ['OK'];
      case 'B':
        this.settings[6] = numbers[0];
        this.settings[7] = numbers[1];
        return ['OK'];
      case 'U':
        this.curve[numbers[0]] = numbers[1];
        return ['OK'];
      case 'W':
        this.flash = { settings: [...this.settings], curve: [...this.curve] };
        return ['OK'];
      case 'D':
        this.settings = [1800, 2170, 0, 2, 8, 3, 1, 50];
        this.curve = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100];
        return ['OK'];
      case 'C':
        return ['OK'];
      default:
        return ['ERR cmd'];
    }
  }
}

/** A unit that never answers. */
export class SilentUnit implements Unit {
  handle(): string[] {
    return [];
  }
}

// ---- The bus ----

interface FakePort {
  device: SerialDevice;
  unit: Unit | null;
  open: boolean;
  output: string[];
}

export function usbPort(portName: string, fields: Partial<SerialDevice> = {}): SerialDevice {
  return {
    portName,
    portType: 'usb',
    vid: 0x0483,
    pid: 0x5740,
    serialNumber: null,
    manufacturer: 'Quorvel',
    product: 'Quorvel Dorva',
    ...fields,
  };
}

export interface SentLine {
  port: string;
  line: string;
}

export class FakeSerialBus {
  readonly host: FakeHost;
  readonly ports = new Map<string, FakePort>();
  /** Every line sent to a connected port, in order. */
  readonly sent: SentLine[] = [];
  /** Scripted failures: a function that returns a message makes that command fail. */
  failure: (cmd: string, portName: string) => string | undefined = () => undefined;
  /** Holds `read_serial_lines` calls open until released (for overlap checks). */
  holdReads = false;
  private heldReads: (() => void)[] = [];

  constructor() {
    this.host = new FakeHost((cmd, args) => this.respond(cmd, args));
  }

  install(): this {
    this.host.install();
    return this;
  }

  plug(device: SerialDevice, unit: Unit | null): this {
    this.ports.set(device.portName, { device, unit, open: false, output: [] });
    return this;
  }

  unplug(portName: string): void {
    this.ports.delete(portName);
  }

  isOpen(portName: string): boolean {
    return this.ports.get(portName)?.open ?? false;
  }

  /** Lines sent to one port. */
  linesTo(portName: string): string[] {
    return this.sent.filter((s) => s.port === portName).map((s) => s.line);
  }

  /** The serial commands invoked for one port, in order. */
  callsFor(portName: string, cmd: string): number {
    return this.host.invocations.filter((i) => i.cmd === cmd && i.args.portName === portName).length;
  }

  releaseReads(): void {
    const held = this.heldReads;
    this.heldReads = [];
    for (const release of held) release();
  }

  private respond(cmd: string, args: Record<string, unknown>): unknown {
    const portName = args.portName as string;
    const failure = this.failure(cmd, portName);
    if (failure !== undefined) throw failure;
    const port = this.ports.get(portName);
    switch (cmd) {
      case 'list_serial_devices':
        return [...this.ports.values()].map((p) => ({ ...p.device }));
      case 'connect_serial':
        if (!port) throw `Could not open ${portName}: The system cannot find the file specified.`;
        if (port.open) throw `Could not open ${portName}: Access is denied.`;
        port.open = true;
        port.output = [];
        return null;
      case 'disconnect_serial':
        if (port) port.open = false;
        return null;
      case 'send_serial_command': {
        if (!port?.open) throw `${portName} is not connected`;
        const line = args.command as string;
        this.sent.push({ port: portName, line });
        port.output.push(...(port.unit?.handle(line) ?? []));
        return null;
      }
      case 'read_serial_lines': {
        if (!port?.open) throw `${portName} is not connected`;
        const take = () => {
          const unit = port.unit as { unsolicited?: string[] } | null;
          const lines = [...port.output, ...(unit?.unsolicited?.splice(0) ?? [])];
          port.output = [];
          return lines;
        };
        if (!this.holdReads) return take();
        return new Promise((resolve) => this.heldReads.push(() => resolve(take())));
      }
      default:
        return null;
    }
  }
}
