// The firmware update of a connected shifter: check the embedded image, restart the unit into its USB
// updater, write the image while following its progress, then wait for the same unit to come back with
// the new version. One run at a time; the hook is created once by the app frame, so a run outlives pages.
import { useEffect } from 'react';
import { flashFirmware, listSerialDevices, listenEvent, sendSerialCommand, type SerialDevice } from '../bridge';
import type { DeviceIdentity } from './deviceModels';
import { firmwareImageUrls } from './firmwareImages';
import {
  checkFirmwareImage,
  firmwareOffer,
  isBackWith,
  type FirmwareOffer,
  type FirmwarePhase,
  type FirmwareProgress,
  type FirmwareStage,
} from './firmwareModel';
import { Store, useController } from '../lib/store';
import { failureMessage, type ConnectionStatus, type Track } from './serialSession';

export const PROGRESS_EVENT = 'firmware-progress';
export const RESTART_LINE = 'U';
export const RETURN_TIMEOUT_MS = 20_000;
export const RETURN_POLL_MS = 500;
export const RECONNECT_GAP_MS = 2_000;
export const NOT_BACK_MESSAGE =
  'The update was written, but the shifter did not come back with the new version. Unplug it, plug it back in, and check the version here.';

/** Fetches the embedded image of a model from the page's own origin. */
export async function loadFirmwareImage(model: string): Promise<Uint8Array> {
  const path = firmwareImageUrls.get(model);
  if (path === undefined) throw new Error(`No firmware is bundled for ${model}.`);
  const response = await fetch(path);
  if (!response.ok) throw new Error(`Could not load the bundled firmware (${response.status}).`);
  return new Uint8Array(await response.arrayBuffer());
}

/** Writes the image through the back end, handing every progress payload to `onProgress` meanwhile. */
export async function flashWithProgress(
  image: Uint8Array,
  onProgress: (progress: FirmwareProgress) => void,
): Promise<void> {
  // Subscribed before the call, so the first "waiting" event is not missed. A refused subscription still
  // writes: the unit already waits in its updater, and nothing but the write brings it back.
  const unlisten = await listenEvent<FirmwareProgress>(PROGRESS_EVENT, (event) => onProgress(event.payload)).catch(
    () => null,
  );
  try {
    await flashFirmware(image);
  } finally {
    unlisten?.().catch(() => undefined);
  }
}

/** What the flow uses of the shifter session. */
export interface FirmwareSession {
  identity: DeviceIdentity | null;
  connected: boolean;
  status: ConnectionStatus;
  /** The port of the open connection, where "U" goes. */
  connectionPort: string;
  disconnect(): Promise<void>;
  connect(port: string): Promise<void>;
}

export interface FirmwareUpdateState {
  phase: FirmwarePhase;
  progress: number;
  error: string | null;
}

export interface FirmwareUpdaterResult extends FirmwareUpdateState {
  offer: FirmwareOffer;
  start(): Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class FirmwareUpdateController {
  private readonly store = new Store<FirmwareUpdateState>({ phase: 'idle', progress: 0, error: null });
  private running = false;

  /** `session` answers the latest session result, so the wait loop sees current values. */
  constructor(
    private session: () => FirmwareSession,
    private readonly track: Track,
  ) {}

  setSession(session: () => FirmwareSession): void {
    this.session = session;
  }

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  // Nothing runs between updates, and a running update outlives the component that started it.
  start(): void {}
  stop(): void {}

  private update(patch: Partial<FirmwareUpdateState>): void {
    this.store.publish({ ...this.store.getSnapshot(), ...patch });
  }

  private report(event: string, properties: Record<string, unknown>): void {
    try {
      this.track(event, properties);
    } catch {
      // Analytics never stands in the way of an update.
    }
  }

  /** One update run; the hook hands it out as `start`. */
  runUpdate = async (): Promise<void> => {
    const session = this.session();
    const offer = firmwareOffer(session.identity);
    if (this.running || offer.kind !== 'available' || !session.connected) return;
    const uid = session.identity?.uid ?? null;
    const target = offer.available;
    // The unit that made the offer is the one on the open connection, whatever the selection says now.
    const port = session.connectionPort;
    this.running = true;
    let stage: FirmwareStage = 'preparing';
    this.update({ error: null, progress: 0, phase: 'preparing' });
    this.report('firmware_update_started', { model: offer.model, from: offer.installed, to: target });
    try {
      const image = await loadFirmwareImage(offer.model);
      // Refused before "U": a unit sent into its updater with nothing to write would stay there.
      const problem = checkFirmwareImage(image);
      if (problem !== null) throw new Error(problem);
      await sendSerialCommand(port, RESTART_LINE);
      await this.session()
        .disconnect()
        .catch(() => undefined);

      stage = 'writing';
      this.update({ phase: 'writing' });
      await flashWithProgress(image, (progress) => {
        if (progress.stage === 'writing' && progress.total > 0) {
          this.update({ progress: progress.done / progress.total });
        }
      });

      stage = 'restarting';
      this.update({ phase: 'restarting' });
      await this.waitForUnit(uid, target);
      if (!isBackWith(this.session().identity, uid, target)) throw new Error(NOT_BACK_MESSAGE);

      this.update({ phase: 'done' });
      this.report('firmware_update_succeeded', { model: offer.model, to: target });
    } catch (failure) {
      this.update({ error: failureMessage(failure), phase: 'error' });
      this.report('firmware_update_failed', { model: offer.model, to: target, stage });
    } finally {
      this.running = false;
    }
  };

  /** Polls until the same unit is connected again with the target version, reconnecting it when found. */
  private async waitForUnit(uid: string | null, target: string): Promise<void> {
    const deadline = Date.now() + RETURN_TIMEOUT_MS;
    let lastAttempt = 0;
    while (Date.now() < deadline) {
      const session = this.session();
      if (session.connected && isBackWith(session.identity, uid, target)) return;
      if (session.status === 'disconnected' || session.status === 'error') {
        const ports: SerialDevice[] = await listSerialDevices().catch(() => []);
        // Found by its USB serial number, which is the unit id; a unit without an id is never looked for.
        const found = uid === null ? undefined : ports.find((p) => p.serialNumber?.toLowerCase() === uid);
        if (found && Date.now() - lastAttempt > RECONNECT_GAP_MS) {
          lastAttempt = Date.now();
          // The session reports its own failures; the loop tries again later.
          await session.connect(found.portName).catch(() => undefined);
        }
      }
      await sleep(RETURN_POLL_MS);
    }
  }
}

/** The firmware update flow for the one shifter session; `track` is the analytics sink. */
export function useFirmwareUpdater(session: FirmwareSession, track: Track): FirmwareUpdaterResult {
  const [state, controller] = useController(() => new FirmwareUpdateController(() => session, track));
  useEffect(() => controller.setSession(() => session), [controller, session]);
  return { ...state, offer: firmwareOffer(session.identity), start: controller.runUpdate };
}

export const FirmwareUpdater = useFirmwareUpdater;
