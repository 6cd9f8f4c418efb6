// The handbrake controller: owns the connection to one handbrake, reads and writes its settings and curve,
// follows its live reading and lets a game put a named curve into it without saving. The logic lives in a
// plain class (timers and host calls, no React); `HandbrakeSession` is the hook the app frame creates once.
import { connectSerial, isDesktopHost, sendSerialCommand } from '../bridge';
import { Store, changesState, useController } from '../lib/store';
import { firmwareDisplayText, parseIdentityLine, type DeviceIdentity } from './deviceModels';
import {
  CurvePresets,
  HandbrakeReadCollector,
  curveLines,
  defaultHandbrakeSettings,
  handbrakeSaveLines,
  isCurvePresetName,
  linearCurve,
  parseHandbrakeReply,
  previewOutput,
  validateCurve,
  validateHandbrakeSettings,
  type CurvePresetName,
  type HandbrakeConfig,
  type HandbrakeReply,
  type HandbrakeSettings,
} from './handbrakeModel';
import { LineLoop, OwnedPort, PendingReadSlot, failureMessage, unitOperation } from './serialSession';
import type { ConnectionStatus, Track } from './serialSession';

export type HandbrakeStatus = ConnectionStatus;

export const HANDBRAKE_READ_TIMEOUT_MESSAGE =
  'The handbrake did not return its settings and curve. Reconnect and try again.';
export const HANDBRAKE_DISCONNECTED_MESSAGE = 'Device disconnected';
export const HANDBRAKE_CONNECTION_LOST_MESSAGE = 'Serial connection lost';
export const HANDBRAKE_NOT_READY_MESSAGE = 'Connect the handbrake before saving.';

export const HANDBRAKE_LINE_LOOP_MS = 45;
export const HANDBRAKE_READ_TIMEOUT_MS = 6000;

export const HandbrakeCommand = {
  identity: 'V',
  settings: 'Q',
  curve: 'G',
  liveOn: 'M 1',
  liveOff: 'M 0',
  keep: 'W',
  factoryDefaults: 'D',
  calibrationStart: 'C 1',
  calibrationFinish: 'C 0',
  calibrationCancel: 'C -1',
} as const;

export interface HandbrakeState {
  status: HandbrakeStatus;
  port: string | null;
  error: string | null;
  identity: DeviceIdentity | null;
  raw: number;
  settings: HandbrakeSettings;
  curve: number[];
  dirty: boolean;
  saving: boolean;
  reading: boolean;
  configReady: boolean;
  calibrating: boolean;
  /** The unit's own output in its last live report. */
  deviceOutput: number;
  /** The preset the screens show as put into the unit. */
  overrideShown: CurvePresetName | null;
}

export interface HandbrakeSessionResult {
  status: HandbrakeStatus;
  port: string | null;
  connected: boolean;
  connect(portName: string): Promise<void>;
  disconnect(): Promise<void>;
  error: string | null;
  identity: DeviceIdentity | null;
  firmware: string;
  raw: number;
  preview: number;
  settings: HandbrakeSettings;
  curve: number[];
  updateSettings(settings: HandbrakeSettings): void;
  updateCurve(curve: number[]): void;
  overrideCurve(name: CurvePresetName | null): Promise<void>;
  curveOverride: CurvePresetName | null;
  calibrating: boolean;
  startCalibration(): Promise<void>;
  finishCalibration(): Promise<void>;
  cancelCalibration(): Promise<void>;
  saveDevice(): Promise<string[]>;
  /** The failure's message when the restore failed; empty when done or when nothing was attempted. */
  restoreDefaults(): Promise<string[]>;
  dirty: boolean;
  saving: boolean;
  reading: boolean;
  configReady: boolean;
}

export interface HandbrakeControllerOptions {
  /** The analytics sink, given by the app frame (or a test); nothing is sent without one. */
  track?: Track;
}

function initialState(): HandbrakeState {
  return {
    status: 'disconnected',
    port: null,
    error: null,
    identity: null,
    raw: 0,
    settings: { ...defaultHandbrakeSettings },
    curve: linearCurve(),
    dirty: false,
    saving: false,
    reading: false,
    configReady: false,
    calibrating: false,
    deviceOutput: 0,
    overrideShown: null,
  };
}

export class HandbrakeController {
  private state: HandbrakeState = initialState();
  private readonly store: Store<HandbrakeSessionResult>;
  private readonly track: Track;

  private busy = false;
  private readonly pendingRead = new PendingReadSlot<HandbrakeReply, HandbrakeConfig>();
  /** The port every send and read goes to; kept after a failure. */
  private connectionPort = '';
  private readonly openPort = new OwnedPort();
  /** The curve the unit keeps as its own, as last read while no override was active. */
  private savedCurve: number[] = linearCurve();
  private activeOverride: CurvePresetName | null = null;
  /** The latest ERR the unit sent outside a read; a save checks it before keeping anything. */
  private unitError: string | null = null;
  /** Bumped by every connect and disconnect, so a connect overtaken by a disconnect knows it. */
  private attempt = 0;

  private running = false;
  private readonly loop = new LineLoop(
    {
      port: () => this.connectionPort,
      lines: (lines) => lines.forEach((line) => this.handleLine(line)),
      failure: (failure) => this.loseConnection(failure),
    },
    HANDBRAKE_LINE_LOOP_MS,
  );

  constructor(options: HandbrakeControllerOptions = {}) {
    this.track = options.track ?? (() => undefined);
    this.store = new Store(this.buildResult());
  }

  // ---- lifetime and publication ----

  start(): void {
    if (this.running) return;
    this.running = true;
    if (this.state.status === 'connected') this.startLoop();
  }

  stop(): void {
    this.running = false;
    this.loop.stop();
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): HandbrakeSessionResult => this.store.getSnapshot();

  private buildResult(): HandbrakeSessionResult {
    const s = this.state;
    const connected = s.status === 'connected';
    const curveOverride = connected ? s.overrideShown : null;
    const preview =
      validateHandbrakeSettings(s.settings).length > 0
        ? s.deviceOutput
        : previewOutput(s.raw, s.settings, curveOverride ? CurvePresets[curveOverride] : s.curve);
    return {
      status: s.status,
      port: s.port,
      connected,
      connect: this.connect,
      disconnect: this.disconnect,
      error: s.error,
      identity: s.identity,
      firmware: firmwareDisplayText(s.identity),
      raw: s.raw,
      preview,
      settings: s.settings,
      curve: s.curve,
      updateSettings: this.updateSettings,
      updateCurve: this.updateCurve,
      overrideCurve: this.overrideCurve,
      curveOverride,
      calibrating: s.calibrating,
      startCalibration: this.startCalibration,
      finishCalibration: this.finishCalibration,
      cancelCalibration: this.cancelCalibration,
      saveDevice: this.saveDevice,
      restoreDefaults: this.restoreDefaults,
      dirty: s.dirty,
      saving: s.saving,
      reading: s.reading,
      configReady: s.configReady,
    };
  }

  private update(patch: Partial<HandbrakeState>): void {
    // A unit repeats its live line several times a second; an unchanged reading renders nothing.
    if (!changesState(this.state, patch)) return;
    const before = this.state;
    this.state = { ...before, ...patch };
    if (before.status !== this.state.status) {
      if (this.state.status === 'connected') this.startLoop();
      else if (before.status === 'connected') this.loop.stop();
    }
    this.store.publish(this.buildResult());
  }

  /** Marks the controller busy with `flag` shown, or lets both go. */
  private holdFor(flag: 'saving' | 'reading'): (held: boolean) => void {
    return (held) => {
      this.busy = held;
      this.update({ [flag]: held });
    };
  }

  private readonly showError = (message: string): void => this.update({ error: message });

  // ---- the read loop ----

  private startLoop(): void {
    if (this.running && isDesktopHost()) this.loop.start();
  }

  private loseConnection(failure: unknown): void {
    this.update({ error: failureMessage(failure), status: 'error', configReady: false });
    this.pendingRead.fail(new Error(HANDBRAKE_CONNECTION_LOST_MESSAGE));
    void this.openPort.close();
  }

  // ---- received lines ----

  private handleLine(line: string): void {
    const reply = parseHandbrakeReply(line);
    switch (reply.kind) {
      case 'live':
        this.update({ raw: reply.raw, deviceOutput: reply.out });
        return;
      case 'version':
        this.update({ identity: parseIdentityLine(reply.raw) });
        return;
      case 'calibration':
        this.track('handbrake_calibrated', { span: reply.calibMax - reply.calibMin });
        this.update({
          settings: { ...this.state.settings, calibMin: reply.calibMin, calibMax: reply.calibMax },
          dirty: true,
          calibrating: false,
        });
        break;
      default:
        break;
    }

    if (!this.pendingRead.offer(reply) && reply.kind === 'error') {
      this.unitError = reply.message;
      this.update({ error: reply.message });
    }
  }

  // ---- reading the unit ----

  private read(): Promise<HandbrakeConfig> {
    return this.pendingRead.start({
      collector: new HandbrakeReadCollector(),
      port: this.connectionPort,
      lines: [HandbrakeCommand.identity, HandbrakeCommand.settings, HandbrakeCommand.curve],
      timeoutMs: HANDBRAKE_READ_TIMEOUT_MS,
      timeoutMessage: HANDBRAKE_READ_TIMEOUT_MESSAGE,
    });
  }

  private applyRead(config: HandbrakeConfig): void {
    // While an override is active the unit holds the preset, so the curve read is not the user's.
    if (this.activeOverride === null) this.savedCurve = [...config.curve];
    this.update({ settings: config.settings, curve: [...this.savedCurve], configReady: true, dirty: false });
  }

  /** The read after a save or a restore: the override is set aside for it and put back afterwards. */
  private async reread(): Promise<void> {
    const noted = this.activeOverride;
    this.activeOverride = null;
    try {
      this.applyRead(await this.read());
    } finally {
      this.activeOverride = noted;
    }
    if (noted !== null) await this.sendLines(curveLines(CurvePresets[noted]));
  }

  private async sendLines(lines: string[]): Promise<void> {
    const port = this.connectionPort;
    for (const line of lines) await sendSerialCommand(port, line);
  }

  private throwUnitError(): void {
    if (this.unitError !== null) throw new Error(this.unitError);
  }

  // ---- operations ----

  connect = async (portName: string): Promise<void> => {
    if (this.busy) return;
    this.busy = true;
    this.activeOverride = null;
    const attempt = ++this.attempt;
    try {
      this.update({ overrideShown: null, reading: true, configReady: false, status: 'connecting', error: null });
      // A connection this controller still holds (another port, or this one) is closed before the new one.
      const held = this.openPort.name;
      if (held !== null) {
        this.pendingRead.fail(new Error(HANDBRAKE_DISCONNECTED_MESSAGE));
        await sendSerialCommand(held, HandbrakeCommand.liveOff).catch(() => undefined);
        await this.openPort.close();
        this.update({ raw: 0, deviceOutput: 0, calibrating: false });
      }
      this.connectionPort = portName;
      this.update({ port: portName });
      try {
        await connectSerial(portName);
        this.openPort.opened(portName);
        if (attempt !== this.attempt) throw new Error(HANDBRAKE_DISCONNECTED_MESSAGE);
        this.update({ status: 'connected' });
        this.applyRead(await this.read());
        await sendSerialCommand(portName, HandbrakeCommand.liveOn);
      } catch (failure) {
        // After a disconnect overtook this connect, the status and port are the disconnect's.
        const overtaken = attempt !== this.attempt;
        this.update(overtaken ? { error: failureMessage(failure) } : { status: 'error', error: failureMessage(failure) });
        // Only a port this controller opened is closed: a failed open must not tear down another owner's.
        if (this.openPort.name === portName) await this.openPort.close();
        if (!overtaken) this.update({ port: null });
      }
    } finally {
      this.busy = false;
      this.update({ reading: false });
    }
  };

  disconnect = async (): Promise<void> => {
    this.attempt++;
    this.pendingRead.fail(new Error(HANDBRAKE_DISCONNECTED_MESSAGE));
    const port = this.openPort.name;
    if (port !== null) {
      await sendSerialCommand(port, HandbrakeCommand.liveOff).catch(() => undefined);
      await this.openPort.close();
    }
    this.update({
      status: 'disconnected',
      port: null,
      configReady: false,
      calibrating: false,
      raw: 0,
      deviceOutput: 0,
    });
  };

  updateSettings = (settings: HandbrakeSettings): void => {
    this.update({ settings, dirty: true });
  };

  updateCurve = (curve: number[]): void => {
    this.update({ curve, dirty: true });
  };

  saveDevice = async (): Promise<string[]> => {
    const { settings, curve } = this.state;
    const problems = [...validateHandbrakeSettings(settings), ...validateCurve(curve)];
    if (problems.length > 0) return problems;
    if (this.state.status !== 'connected' || !this.state.configReady || this.busy) {
      return [HANDBRAKE_NOT_READY_MESSAGE];
    }

    this.unitError = null;
    return unitOperation(this.holdFor('saving'), this.showError, async () => {
      for (const line of handbrakeSaveLines({ settings, curve: [...curve] })) {
        await sendSerialCommand(this.connectionPort, line);
        this.throwUnitError();
      }
      // The unit answers in order, so a complete read proves every line above was answered; an ERR to
      // any of them fails the save here, before "W" could keep a partial configuration.
      await this.read();
      this.throwUnitError();
      await sendSerialCommand(this.connectionPort, HandbrakeCommand.keep);
      await this.reread();
    });
  };

  restoreDefaults = async (): Promise<string[]> => {
    if (this.state.status !== 'connected' || this.busy) return [];
    return unitOperation(this.holdFor('reading'), this.showError, async () => {
      await sendSerialCommand(this.connectionPort, HandbrakeCommand.factoryDefaults);
      await this.reread();
      // The factory configuration is only in the unit's working memory until saved.
      this.update({ dirty: true });
    });
  };

  overrideCurve = async (name: CurvePresetName | null): Promise<void> => {
    if (this.state.status !== 'connected' || this.busy) return;
    if (name !== null && !isCurvePresetName(name)) return;
    this.activeOverride = name;
    this.update({ overrideShown: name });
    try {
      await this.sendLines(curveLines(name === null ? this.savedCurve : CurvePresets[name]));
    } catch (failure) {
      this.update({ error: failureMessage(failure) });
    }
  };

  private async calibrationCommand(line: string, calibrating: boolean): Promise<void> {
    if (this.state.status !== 'connected') return;
    try {
      await sendSerialCommand(this.connectionPort, line);
      this.update({ calibrating });
    } catch (failure) {
      this.update({ error: failureMessage(failure) });
    }
  }

  startCalibration = (): Promise<void> => this.calibrationCommand(HandbrakeCommand.calibrationStart, true);
  finishCalibration = (): Promise<void> => this.calibrationCommand(HandbrakeCommand.calibrationFinish, false);
  cancelCalibration = (): Promise<void> => this.calibrationCommand(HandbrakeCommand.calibrationCancel, false);
}

/** The handbrake controller as a hook: created once, for the life of the page. */
export function HandbrakeSession({ track }: { enabled: boolean; track?: Track }): HandbrakeSessionResult {
  const [result] = useController(() => new HandbrakeController({ track }));
  return result;
}

/** The same hook under the name the hooks rules recognise. */
export const useHandbrakeSession = HandbrakeSession;
