// The handbrake controller: owns the connection to one handbrake, reads and writes its settings and curve,
// follows its live reading and lets a game put a named curve into it without saving. The logic lives in a
// plain class (timers and host calls, no React); `HandbrakeSession` is the hook the app frame creates once.
import { Store, useController } from '../lib/store';
import { firmwareDisplayText, parseIdentityLine, type DeviceIdentity } from './deviceModels';
import {
  CurvePresets,
  HandbrakeCommand,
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
import { failureMessage, type ConnectionStatus, type Track } from './serialSession';
import { UnitLink, followConnected, patched, type UnitProtocol } from './unitLink';

export type HandbrakeStatus = ConnectionStatus;

export const HANDBRAKE_READ_TIMEOUT_MESSAGE =
  'The handbrake did not return its settings and curve. Reconnect and try again.';
export const HANDBRAKE_NOT_READY_MESSAGE = 'Connect the handbrake before saving.';

const handbrakeUnit: UnitProtocol<HandbrakeReply, HandbrakeConfig> = {
  liveOn: HandbrakeCommand.liveOn,
  liveOff: HandbrakeCommand.liveOff,
  readLines: [HandbrakeCommand.identity, HandbrakeCommand.settings, HandbrakeCommand.curve],
  collector: () => new HandbrakeReadCollector(),
  readTimeoutMessage: HANDBRAKE_READ_TIMEOUT_MESSAGE,
};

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

  private readonly link = new UnitLink(handbrakeUnit, {
    line: (line) => this.handleLine(line),
    lost: (message) => this.update({ error: message, status: 'error', configReady: false }),
  });
  /** The curve the unit keeps as its own, as last read while no override was active. */
  private savedCurve: number[] = linearCurve();
  private activeOverride: CurvePresetName | null = null;
  /** The latest ERR the unit sent outside a read; a save checks it before keeping anything. */
  private unitError: string | null = null;

  private running = false;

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
    this.link.stopLoop();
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
    const before = this.state;
    const next = patched(before, patch);
    if (next === null) return;
    this.state = next;
    followConnected(before.status, this.state.status, () => this.startLoop(), () => this.link.stopLoop());
    this.store.publish(this.buildResult());
  }

  private readonly showError = (message: string): void => this.update({ error: message });

  // ---- the read loop ----

  private startLoop(): void {
    if (this.running) this.link.startLoop();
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

    if (!this.link.offer(reply) && reply.kind === 'error') {
      this.unitError = reply.message;
      this.update({ error: reply.message });
    }
  }

  // ---- reading the unit ----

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
      this.applyRead(await this.link.read());
    } finally {
      this.activeOverride = noted;
    }
    if (noted !== null) await this.link.sendAll(curveLines(CurvePresets[noted]));
  }

  private throwUnitError(): void {
    if (this.unitError !== null) throw new Error(this.unitError);
  }

  // ---- operations ----

  connect = async (portName: string): Promise<void> => {
    if (this.link.busy) return;
    await this.link.open(portName, {
      start: () => {
        this.activeOverride = null;
        this.update({ overrideShown: null, reading: true, configReady: false, status: 'connecting', error: null });
      },
      released: () => this.update({ raw: 0, deviceOutput: 0, calibrating: false }),
      target: () => this.update({ port: portName }),
      opened: async () => {
        this.update({ status: 'connected' });
        this.applyRead(await this.link.read());
      },
      failed: async (message, overtaken, closePort) => {
        // After a disconnect overtook this connect, the status and port are the disconnect's.
        this.update(overtaken ? { error: message } : { status: 'error', error: message });
        await closePort();
        if (!overtaken) this.update({ port: null });
      },
      end: () => this.update({ reading: false }),
    });
  };

  disconnect = async (): Promise<void> => {
    // A host failure to close the port is ignored: the handbrake is let go all the same.
    await this.link.close('ignored');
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
    if (this.state.status !== 'connected' || !this.state.configReady || this.link.busy) {
      return [HANDBRAKE_NOT_READY_MESSAGE];
    }

    this.unitError = null;
    return this.link.operation((saving) => this.update({ saving }), this.showError, async () => {
      for (const line of handbrakeSaveLines({ settings, curve: [...curve] })) {
        await this.link.send(line);
        this.throwUnitError();
      }
      // The unit answers in order, so a complete read proves every line above was answered; an ERR to
      // any of them fails the save here, before "W" could keep a partial configuration.
      await this.link.read();
      this.throwUnitError();
      await this.link.send(HandbrakeCommand.keep);
      await this.reread();
    });
  };

  restoreDefaults = async (): Promise<string[]> => {
    if (this.state.status !== 'connected' || this.link.busy) return [];
    return this.link.operation((reading) => this.update({ reading }), this.showError, async () => {
      await this.link.send(HandbrakeCommand.factoryDefaults);
      await this.reread();
      // The factory configuration is only in the unit's working memory until saved.
      this.update({ dirty: true });
    });
  };

  overrideCurve = async (name: CurvePresetName | null): Promise<void> => {
    if (this.state.status !== 'connected' || this.link.busy) return;
    if (name !== null && !isCurvePresetName(name)) return;
    this.activeOverride = name;
    this.update({ overrideShown: name });
    try {
      await this.link.sendAll(curveLines(name === null ? this.savedCurve : CurvePresets[name]));
    } catch (failure) {
      this.update({ error: failureMessage(failure) });
    }
  };

  private async calibrationCommand(line: string, calibrating: boolean): Promise<void> {
    if (this.state.status !== 'connected') return;
    try {
      await this.link.send(line);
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
