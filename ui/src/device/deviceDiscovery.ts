// Device discovery: asks maker's units of unknown model for their identity, sorts the maker's units
// into the two families and connects the single unit of each family once per appearance of its port.
import { useEffect } from 'react';
import { Store, useController } from '../lib/store';
import {
  connectSerial,
  disconnectSerial,
  isDesktopHost,
  readSerialLines,
  sendSerialCommand,
} from '../bridge';
import { modelByCode, parseIdentityLine, type DeviceModel } from './deviceModels';
import type { ClassifiedPort } from './portClassification';
import type { ConnectionStatus } from './serialSession';

export const PROBE_WINDOW_MS = 3000;
export const PROBE_RESEND_MS = 300;
export const PROBE_READ_PAUSE_MS = 60;
export const PROBE_RETRY_MS = 1000;
export const PROBE_ATTEMPTS = 3;
/** What a port handed over by the shifter controller is taken to be. */
export const HANDOFF_MODEL_CODE = 'handbrake-dorva';

type ControllerStatus = ConnectionStatus;

/** What discovery reads of the shifter controller. */
export interface DiscoveryShifter {
  status: ControllerStatus;
  selectedPort: string;
  handoffPort: string | null;
  connect(port?: string): Promise<void>;
}

/** What discovery reads of the handbrake controller. */
export interface DiscoveryHandbrake {
  status: ControllerStatus;
  port: string | null;
  connect(port: string): Promise<void>;
}

export interface DiscoveryArguments {
  devices: readonly ClassifiedPort[];
  shifter: DiscoveryShifter;
  handbrake: DiscoveryHandbrake;
  handbrakeEnabled: boolean;
}

export interface DeviceDiscoveryResult {
  modelOf(port: ClassifiedPort): string | null;
}

/** Port name to the model code a probe or hand-over found, or null when probed without a model. */
export type ProbeResults = ReadonlyMap<string, string | null>;

export interface FamilyAssignment {
  shifterPort: string | null;
  handbrakePort: string | null;
  toProbe: string[];
}

/** Only maker's units take part; a family has a single port only when exactly one unit is in it. */
export function assignFamilies(
  devices: readonly ClassifiedPort[],
  probeResults: ProbeResults,
  busyPorts: ReadonlySet<string>,
): FamilyAssignment {
  const families: Record<'shifter' | 'handbrake', string[]> = { shifter: [], handbrake: [] };
  const toProbe: string[] = [];
  for (const device of devices) {
    if (device.kind !== 'quorvel') continue;
    const name = device.port.portName;
    let model: DeviceModel | null | undefined = device.model ?? undefined;
    if (model === undefined && probeResults.has(name)) model = modelByCode(probeResults.get(name));
    if (model === undefined) {
      if (!busyPorts.has(name)) toProbe.push(name);
    } else if (model !== null) {
      families[model.family].push(name);
    }
  }
  const single = (ports: string[]) => (ports.length === 1 ? ports[0] : null);
  return { shifterPort: single(families.shifter), handbrakePort: single(families.handbrake), toProbe };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Opens the port for one identity window; the model the unit names, or null. Fails when the port does. */
export async function probePort(portName: string): Promise<DeviceModel | null> {
  await connectSerial(portName);
  try {
    const deadline = Date.now() + PROBE_WINDOW_MS;
    let lastSent: number | null = null;
    while (Date.now() < deadline) {
      if (lastSent === null || Date.now() - lastSent >= PROBE_RESEND_MS) {
        lastSent = Date.now();
        await sendSerialCommand(portName, 'V');
      }
      for (const line of await readSerialLines(portName)) {
        if (!line.startsWith('V ')) continue;
        const model = parseIdentityLine(line).model;
        if (model) return model;
      }
      await sleep(PROBE_READ_PAUSE_MS);
    }
    return null;
  } finally {
    await disconnectSerial(portName).catch(() => undefined);
  }
}

/** Starts a controller's connect without letting its failure, thrown or rejected, reach discovery. */
function launch(connect: () => Promise<void>): void {
  try {
    connect().catch(() => undefined);
  } catch {
    // The controller reports its own failures.
  }
}

const isActive = (status: ControllerStatus) => status === 'connected' || status === 'connecting';

/** The discovery state machine; the hook below feeds it the latest arguments. */
export class DiscoveryEngine {
  private args: DiscoveryArguments | null = null;
  private readonly probeResults = new Map<string, string | null>();
  private readonly attempts = new Map<string, number>();
  private readonly shifterMarks = new Set<string>();
  private readonly handbrakeMarks = new Set<string>();
  private probeInFlight = false;
  private present = new Set<string>();
  private lastHandoff: string | null = null;
  private active = true;
  private readonly store: Store<DeviceDiscoveryResult>;

  constructor(private readonly probe: (portName: string) => Promise<DeviceModel | null> = probePort) {
    this.store = new Store(this.buildResult());
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): DeviceDiscoveryResult => this.store.getSnapshot();

  start(): void {
    this.setActive(true);
  }

  stop(): void {
    this.setActive(false);
  }

  /** Decisions stop while inactive (the page's discovery is gone); state is kept. */
  setActive(active: boolean): void {
    this.active = active;
    if (active) this.decide();
  }

  update(args: DiscoveryArguments): void {
    this.args = args;
    let changed = this.forgetAbsentPorts(args.devices);
    const handoff = args.shifter.handoffPort;
    if (handoff !== this.lastHandoff) {
      this.lastHandoff = handoff;
      if (handoff) {
        this.probeResults.set(handoff, HANDOFF_MODEL_CODE);
        changed = true;
      }
    }
    if (changed) this.publish();
    this.decide();
  }

  private forgetAbsentPorts(devices: readonly ClassifiedPort[]): boolean {
    const present = new Set(devices.map((device) => device.port.portName));
    const same = present.size === this.present.size && [...present].every((name) => this.present.has(name));
    if (same) return false;
    this.present = present;
    let forgotten = false;
    for (const map of [this.probeResults, this.attempts]) {
      for (const name of [...map.keys()]) {
        if (!present.has(name)) forgotten = map.delete(name) || forgotten;
      }
    }
    for (const marks of [this.shifterMarks, this.handbrakeMarks]) {
      for (const name of [...marks]) if (!present.has(name)) marks.delete(name);
    }
    return forgotten;
  }

  private buildResult(): DeviceDiscoveryResult {
    const results = new Map(this.probeResults);
    return {
      modelOf: (device: ClassifiedPort) => {
        if (device.model) return device.model.code;
        return results.get(device.port.portName) ?? null;
      },
    };
  }

  private publish(): void {
    this.store.publish(this.buildResult());
  }

  private assignment(args: DiscoveryArguments): FamilyAssignment {
    const busy = new Set<string>();
    if (isActive(args.shifter.status) && args.shifter.selectedPort !== '') busy.add(args.shifter.selectedPort);
    if (args.handbrake.port) busy.add(args.handbrake.port);
    return assignFamilies(args.devices, this.probeResults, busy);
  }

  private decide(): void {
    const args = this.args;
    if (!args || !this.active || !isDesktopHost()) return;
    const assignment = this.assignment(args);
    this.decideProbe(args, assignment);
    this.decideShifter(args, assignment);
    this.decideHandbrake(args, assignment);
  }

  private decideProbe(args: DiscoveryArguments, assignment: FamilyAssignment): void {
    const connecting = args.shifter.status === 'connecting' || args.handbrake.status === 'connecting';
    const next = assignment.toProbe[0];
    if (next === undefined || this.probeInFlight || connecting) return;
    this.probeInFlight = true;
    void this.runProbe(next);
  }

  private async runProbe(portName: string): Promise<void> {
    let code: string | null;
    try {
      code = (await this.probe(portName))?.code ?? null;
    } catch {
      code = null;
    }
    // A port unplugged meanwhile keeps nothing, so it is probed afresh when it comes back.
    if (!this.present.has(portName)) {
      this.probeInFlight = false;
      this.decide();
      return;
    }
    const attempts = (this.attempts.get(portName) ?? 0) + 1;
    this.attempts.set(portName, attempts);
    if (code !== null || attempts >= PROBE_ATTEMPTS) {
      this.probeResults.set(portName, code);
      this.probeInFlight = false;
      this.publish();
      this.decide();
      return;
    }
    setTimeout(() => {
      this.probeInFlight = false;
      this.decide();
    }, PROBE_RETRY_MS);
  }

  private decideShifter(args: DiscoveryArguments, assignment: FamilyAssignment): void {
    const port = assignment.shifterPort;
    if (port === null || this.probeInFlight) return;
    if (args.shifter.status !== 'disconnected' && args.shifter.status !== 'error') return;
    if (this.shifterMarks.has(port) || args.handbrake.port === port) return;
    this.shifterMarks.add(port);
    launch(() => args.shifter.connect(port));
  }

  private decideHandbrake(args: DiscoveryArguments, assignment: FamilyAssignment): void {
    const port = assignment.handbrakePort;
    if (port === null || !args.handbrakeEnabled || this.probeInFlight) return;
    if (args.handbrake.status !== 'disconnected' && args.handbrake.status !== 'error') return;
    if (this.handbrakeMarks.has(port)) return;
    if (isActive(args.shifter.status) && args.shifter.selectedPort === port) return;
    this.handbrakeMarks.add(port);
    launch(() => args.handbrake.connect(port));
  }
}

/** Discovery as a hook, created once by the app frame; given its arguments again at every render. */
export function DeviceDiscovery(args: DiscoveryArguments): DeviceDiscoveryResult {
  const [result, engine] = useController(() => new DiscoveryEngine());
  useEffect(() => engine.update(args));
  return result;
}

/** The same hook under the name the hooks rules recognise. */
export const useDeviceDiscovery = DeviceDiscovery;
