// The shifter controller: the page's single owner of the connection to a shifter unit. The logic lives
// in a plain class (timers and host calls, no React) so it can be driven directly; `ShifterSession` is
// the hook the app frame creates once and hands to the screens.
import { useEffect } from 'react';
import { isDesktopHost, listSerialDevices, type SerialDevice } from '../bridge';
import { Store, useController } from '../lib/store';
import { compareVersions } from './compareVersions';
import { failureMessage, type ConnectionStatus, type Track } from './serialSession';
import { UnitLink, followConnected, patched, type UnitProtocol } from './unitLink';
import { firmwareDisplayText, parseIdentityLine, type DeviceIdentity } from './deviceModels';
import {
  SHIFTER_INPUTS,
  ShifterCommand,
  ShifterReadCollector,
  cloneShifterConfig,
  cloneShifterSettings,
  defaultShifterConfig,
  defaultShifterSettings,
  gearOfBits,
  mappingLines,
  modeSwitchLine,
  parseShifterReply,
  sameShifterState,
  settingsLines,
  validateShifterConfig,
  validateShifterSettings,
  type ShifterConfig,
  type ShifterReadResult,
  type ShifterReply,
  type ShifterSettings,
} from './shifterConfig';

export type ShifterStatus = ConnectionStatus;

export interface ShifterState {
  ports: SerialDevice[];
  selectedPort: string;
  /** The port of the current or last connection; the selection may move on while connected. */
  connectionPort: string;
  scanning: boolean;
  status: ShifterStatus;
  error: string | null;
  firmware: string;
  identity: DeviceIdentity | null;
  eepromHealthy: boolean;
  liveBits: number;
  activeLayer: number;
  config: ShifterConfig;
  settings: ShifterSettings;
  dirty: boolean;
  saving: boolean;
  reading: boolean;
  configReady: boolean;
  log: string[];
  handoffPort: string | null;
}

export interface ShifterSessionResult extends ShifterState {
  connected: boolean;
  /** The engaged gear, or -1 in neutral. */
  activeGear: number;
  setSelectedPort(port: string): void;
  scan(): Promise<void>;
  connect(port?: string): Promise<void>;
  disconnect(): Promise<void>;
  updateSettings(settings: ShifterSettings): void;
  replaceConfig(config: ShifterConfig): void;
  saveDevice(): Promise<string[]>;
  /** The failure's message when the restore failed; empty when done or when nothing was attempted. */
  restoreDefaults(): Promise<string[]>;
  setSequential(sequential: boolean): Promise<void>;
  setDemoActiveGear(gear: number): void;
  /** Adds a line to the log the diagnostics report carries, for failures outside the unit. */
  noteLog(entry: string): void;
}

export const READ_TIMEOUT_MESSAGE =
  'The device did not return all 48 mappings and settings. Reconnect and try again.';
export const BUSY_MESSAGE = 'Wait for the current device operation to finish.';
export const NOT_READ_MESSAGE = 'Read a complete device configuration before saving.';
export const READBACK_MISMATCH_MESSAGE =
  'Device readback does not match your edits. Flash was not saved; reconnect and retry.';
/** Carries a hand-off from line handling to connect; never shown. */
const NOT_A_SHIFTER = '__not_a_shifter__';

export const PORT_POLL_MS = 2000;
export const LAYER_POLL_MS = 500;
const SCANNING_HOLD_MS = 300;
const MAPPING_PAUSE_MS = 4;
const FLASH_PAUSE_MS = 150;
const DEFAULTS_PAUSE_MS = 50;
const LOG_LIMIT = 80;
/** Firmware from this version on switches modes with `B`; older firmware forces layer 1 with `A`. */
const MODE_COMMAND_VERSION = '0.5';

export const DEMO_PORT: SerialDevice = {
  portName: 'COM4',
  portType: 'usb',
  vid: 0x0483,
  pid: 0x5740,
  serialNumber: '3c9e41d07a52b86f0e1d4a97',
  manufacturer: 'Quorvel',
  product: 'Quorvel Dorva',
};

export const DEMO_IDENTITY_LINE =
  'V QuorvelShifterDorva 0.6 proto=1 model=shifter-dorva hw=v1 uid=3c9e41d07a52b86f0e1d4a97 ' +
  'inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0';

const shifterUnit: UnitProtocol<ShifterReply, ShifterReadResult> = {
  liveOn: ShifterCommand.liveOn,
  liveOff: ShifterCommand.liveOff,
  readLines: [ShifterCommand.identity, ShifterCommand.mappings, ShifterCommand.settings],
  collector: () => new ShifterReadCollector(),
  readTimeoutMessage: READ_TIMEOUT_MESSAGE,
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Name and serial of each port, order-free: the poll replaces `ports` only when this changes. */
export function portListSignature(ports: SerialDevice[]): string {
  return ports
    .map((port) => `${port.portName}|${port.serialNumber ?? ''}`)
    .sort()
    .join(',');
}

export interface ShifterControllerOptions {
  demo: boolean;
  enabled: boolean;
  /** The analytics sink, given by the app frame (or a test); nothing is sent without one. */
  track?: Track;
}

function initialState(demo: boolean): ShifterState {
  const base: ShifterState = {
    ports: [],
    selectedPort: '',
    connectionPort: '',
    scanning: false,
    status: 'disconnected',
    error: null,
    firmware: firmwareDisplayText(null),
    identity: null,
    eepromHealthy: true,
    liveBits: 0,
    activeLayer: 0,
    config: defaultShifterConfig(),
    settings: defaultShifterSettings(),
    dirty: false,
    saving: false,
    reading: false,
    configReady: false,
    log: [],
    handoffPort: null,
  };
  if (!demo) return base;
  const identity = parseIdentityLine(DEMO_IDENTITY_LINE);
  return {
    ...base,
    ports: [DEMO_PORT],
    selectedPort: DEMO_PORT.portName,
    connectionPort: DEMO_PORT.portName,
    status: 'connected',
    identity,
    firmware: firmwareDisplayText(identity),
    eepromHealthy: identity.eepromHealthy,
    liveBits: 1 << 5,
    settings: { ...defaultShifterSettings(), gearLock: true },
    configReady: true,
    log: ['Demo device ready'],
  };
}

export class ShifterController {
  private state: ShifterState;
  private readonly store: Store<ShifterSessionResult>;
  private readonly demo: boolean;
  private enabled: boolean;
  private readonly track: Track;

  /** Set once the unit named a handbrake: every further line is ignored until the next connect. */
  private stopped = false;
  private readonly link = new UnitLink(shifterUnit, {
    line: (line) => this.handleLine(line),
    lost: (message) => this.update({ error: message, status: 'error', configReady: false }),
  });
  private unitError: string | null = null;
  private snapshot: { config: ShifterConfig; settings: ShifterSettings } | null = null;

  private running = false;
  private initialScanDone = false;
  private portTimer: ReturnType<typeof setInterval> | null = null;
  private layerTimer: ReturnType<typeof setInterval> | null = null;
  private scanningTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: ShifterControllerOptions) {
    this.demo = options.demo;
    this.enabled = options.enabled;
    this.track = options.track ?? (() => undefined);
    this.state = initialState(this.demo);
    if (this.demo) {
      this.snapshot = {
        config: cloneShifterConfig(this.state.config),
        settings: cloneShifterSettings(this.state.settings),
      };
    }
    this.store = new Store(this.buildResult());
  }

  // ---- lifetime and publication ----

  /** Starts the port list (a first scan, then the poll); safe to call again after `stop`. */
  start(): void {
    if (this.running || this.demo) return;
    this.running = true;
    if (!this.initialScanDone) {
      this.initialScanDone = true;
      void this.scan();
    }
    if (isDesktopHost()) this.portTimer = setInterval(() => void this.pollPorts(), PORT_POLL_MS);
    if (this.state.status === 'connected') this.startConnectionTimers();
  }

  stop(): void {
    this.running = false;
    if (this.portTimer !== null) clearInterval(this.portTimer);
    this.portTimer = null;
    this.stopConnectionTimers();
  }

  setEnabled(enabled: boolean): void {
    this.enabled = enabled;
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): ShifterSessionResult => this.store.getSnapshot();

  private buildResult(): ShifterSessionResult {
    const state = this.state;
    return {
      ...state,
      connected: state.status === 'connected',
      activeGear: gearOfBits(state.liveBits) ?? -1,
      setSelectedPort: this.setSelectedPort,
      scan: this.scan,
      connect: this.connect,
      disconnect: this.disconnect,
      updateSettings: this.updateSettings,
      replaceConfig: this.replaceConfig,
      saveDevice: this.saveDevice,
      restoreDefaults: this.restoreDefaults,
      setSequential: this.setSequential,
      setDemoActiveGear: this.setDemoActiveGear,
      noteLog: this.noteLog,
    };
  }

  private update(patch: Partial<ShifterState>): void {
    const before = this.state;
    const next = patched(before, patch);
    if (next === null) return;
    const editorChanged = 'config' in patch || 'settings' in patch || 'configReady' in patch;
    if (editorChanged && !('dirty' in patch) && next.configReady) {
      next.dirty =
        this.snapshot === null ||
        !sameShifterState(next.config, next.settings, this.snapshot.config, this.snapshot.settings);
    }
    this.state = next;
    followConnected(
      before.status,
      next.status,
      () => this.startConnectionTimers(),
      () => this.stopConnectionTimers(),
    );
    this.store.publish(this.buildResult());
  }

  private readonly showError = (message: string): void => this.update({ error: message });

  private appendLog(entry: string): void {
    this.update({ log: [...this.state.log, entry].slice(-LOG_LIMIT) });
  }

  noteLog = (entry: string): void => this.appendLog(entry);

  // ---- port list ----

  setSelectedPort = (port: string): void => {
    this.update({ selectedPort: port });
  };

  scan = async (): Promise<void> => {
    if (this.demo) return;
    this.update({ scanning: true, error: null });
    try {
      const ports = await listSerialDevices();
      const selected = this.state.selectedPort;
      const keep = ports.some((port) => port.portName === selected);
      this.update({ ports, selectedPort: keep ? selected : (ports[0]?.portName ?? '') });
    } catch (failure) {
      this.update({ error: failureMessage(failure) });
    }
    if (this.scanningTimer !== null) clearTimeout(this.scanningTimer);
    this.scanningTimer = setTimeout(() => {
      this.scanningTimer = null;
      this.update({ scanning: false });
    }, SCANNING_HOLD_MS);
  };

  private async pollPorts(): Promise<void> {
    try {
      const ports = await listSerialDevices();
      if (portListSignature(ports) !== portListSignature(this.state.ports)) this.update({ ports });
    } catch {
      // The next poll tries again.
    }
  }

  // ---- connection timers: the line loop and the layer status poll ----

  private startConnectionTimers(): void {
    if (this.demo || !this.running || !isDesktopHost()) return;
    this.stopConnectionTimers();
    this.link.startLoop();
    this.layerTimer = setInterval(() => {
      this.link.send(ShifterCommand.layerStatus).catch(() => undefined);
    }, LAYER_POLL_MS);
  }

  private stopConnectionTimers(): void {
    this.link.stopLoop();
    if (this.layerTimer !== null) clearInterval(this.layerTimer);
    this.layerTimer = null;
  }

  // ---- line handling ----

  private handleLine(line: string): void {
    if (this.stopped) return;
    const reply = parseShifterReply(line);
    this.link.offer(reply);
    switch (reply.kind) {
      case 'live':
        this.update({ liveBits: reply.bits });
        break;
      case 'layer':
        this.update({ activeLayer: reply.layer });
        break;
      case 'version': {
        const identity = parseIdentityLine(reply.raw);
        if (identity.model?.family === 'handbrake') {
          this.stopped = true;
          this.link.failRead(NOT_A_SHIFTER);
          break;
        }
        this.update({
          identity,
          firmware: firmwareDisplayText(identity),
          eepromHealthy: identity.eepromHealthy,
        });
        this.appendLog(`< ${reply.raw}`);
        break;
      }
      case 'error':
        this.unitError = reply.message;
        this.update({ error: reply.message });
        this.appendLog(`< ${reply.message}`);
        break;
      case 'message':
        this.appendLog(`< ${reply.message}`);
        break;
      default:
        break;
    }
  }

  // ---- reading the unit ----

  private applyRead(result: ShifterReadResult): void {
    this.snapshot = {
      config: cloneShifterConfig(result.config),
      settings: cloneShifterSettings(result.settings),
    };
    this.update({
      config: cloneShifterConfig(result.config),
      settings: cloneShifterSettings(result.settings),
      configReady: true,
      dirty: false,
    });
    this.appendLog('All 48 mappings and settings loaded');
  }

  // ---- operations ----

  connect = async (port?: string): Promise<void> => {
    const target = port ?? this.state.selectedPort;
    if (this.demo || !this.enabled || !target || this.link.busy) return;
    if (port !== undefined) this.update({ selectedPort: port });
    await this.link.open(target, {
      start: () => this.update({ reading: true, configReady: false, status: 'connecting', error: null }),
      released: () => this.update({ liveBits: 0, activeLayer: 0 }),
      target: () => {
        this.stopped = false;
      },
      opened: async () => {
        this.update({ status: 'connected', connectionPort: target });
        this.appendLog(`Connected to ${target}`);
        this.applyRead(await this.link.read());
      },
      failed: async (message, overtaken, closePort) => {
        await closePort();
        if (overtaken) {
          this.update({ error: message });
        } else if (message === NOT_A_SHIFTER) {
          this.unitError = null;
          this.update({ error: null, status: 'disconnected', handoffPort: target });
          this.appendLog(`${target} is a handbrake; handed to the handbrake view`);
        } else {
          this.update({ status: 'error', error: message });
        }
      },
      end: () => this.update({ reading: false }),
    });
  };

  disconnect = async (): Promise<void> => {
    if (this.demo) return;
    // A host failure to close the port ends the disconnect here, with nothing else changed.
    await this.link.close('rejects');
    this.update({ status: 'disconnected', configReady: false, liveBits: 0, activeLayer: 0 });
    this.appendLog('Disconnected');
  };

  updateSettings = (settings: ShifterSettings): void => {
    this.update({ settings });
  };

  replaceConfig = (config: ShifterConfig): void => {
    this.update({ config });
  };

  saveDevice = async (): Promise<string[]> => {
    const problems = [
      ...validateShifterConfig(this.state.config),
      ...validateShifterSettings(this.state.settings),
    ];
    if (problems.length > 0) {
      this.update({ error: problems[0] });
      return problems;
    }
    if (this.link.busy) return [BUSY_MESSAGE];
    if (this.demo) {
      this.snapshot = {
        config: cloneShifterConfig(this.state.config),
        settings: cloneShifterSettings(this.state.settings),
      };
      this.update({ dirty: false, error: null });
      this.appendLog('Demo configuration saved');
      return [];
    }
    if (this.state.status !== 'connected' || !this.state.configReady) return [NOT_READ_MESSAGE];

    this.unitError = null;
    this.update({ error: null });
    const config = cloneShifterConfig(this.state.config);
    const settings = cloneShifterSettings(this.state.settings);
    const showSaving = (saving: boolean) => this.update({ saving });
    return this.link.operation(showSaving, this.showError, async () => {
      for (const line of mappingLines(config)) {
        await this.link.send(line);
        await sleep(MAPPING_PAUSE_MS);
      }
      await this.link.sendAll(settingsLines(settings));
      const readback = await this.link.read();
      if (this.unitError !== null) throw new Error(this.unitError);
      if (!sameShifterState(readback.config, readback.settings, config, settings)) {
        throw new Error(READBACK_MISMATCH_MESSAGE);
      }
      await this.link.send(ShifterCommand.writeFlash);
      await sleep(FLASH_PAUSE_MS);
      if (this.unitError !== null) throw new Error(this.unitError);
      this.snapshot = { config, settings };
      this.update({ dirty: false });
      this.appendLog('Configuration verified; flash save requested');
    });
  };

  restoreDefaults = async (): Promise<string[]> => {
    if (this.demo) {
      const config = defaultShifterConfig();
      const settings: ShifterSettings = { ...defaultShifterSettings(), gearLock: true };
      this.snapshot = { config: cloneShifterConfig(config), settings: cloneShifterSettings(settings) };
      this.update({ config, settings, dirty: false });
      return [];
    }
    if (this.state.status !== 'connected' || this.link.busy) return [];
    return this.link.holding(
      (reading) => this.update({ reading }),
      async () => {
        try {
          await this.link.send(ShifterCommand.loadDefaults);
          await sleep(DEFAULTS_PAUSE_MS);
          this.applyRead(await this.link.read());
          // Only in the unit's working copy until saved.
          this.snapshot = null;
          this.update({ dirty: true });
          this.appendLog('Defaults loaded. Save to device to keep them after power-off.');
          return [];
        } catch (failure) {
          this.update({ error: String(failure), configReady: false });
          return [failureMessage(failure)];
        }
      },
    );
  };

  setSequential = async (sequential: boolean): Promise<void> => {
    try {
      this.track('shift_mode_changed', { mode: sequential ? 'sequential' : 'normal' });
    } catch {
      // Analytics never stands in the way of the switch.
    }
    if (this.demo) {
      this.update({ activeLayer: sequential ? 1 : 0 });
      return;
    }
    if (this.state.status !== 'connected' || this.link.busy) return;
    const version = this.state.identity?.firmwareVersion ?? '0';
    const line = modeSwitchLine(sequential, compareVersions(version, MODE_COMMAND_VERSION) >= 0);
    try {
      await this.link.send(line);
    } catch (failure) {
      this.update({ error: failureMessage(failure) });
    }
  };

  setDemoActiveGear = (gear: number): void => {
    if (!this.demo) return;
    const input = SHIFTER_INPUTS.findIndex((candidate) => candidate.gear === gear);
    this.update({ liveBits: input < 0 ? 0 : 1 << input });
  };
}

/** The shifter controller as a hook: created once, for the life of the page. */
export function ShifterSession({
  demo,
  enabled,
  track,
}: {
  demo: boolean;
  enabled: boolean;
  track?: Track;
}): ShifterSessionResult {
  const [result, controller] = useController(() => new ShifterController({ demo, enabled, track }));
  useEffect(() => controller.setEnabled(enabled), [controller, enabled]);
  return result;
}

/** The same hook under the name the hooks rules recognise. */
export const useShifterSession = ShifterSession;
