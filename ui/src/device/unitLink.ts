// The connection life cycle both device controllers share: the owned port, the 45 ms line loop, the one
// pending configuration read, the busy flag and the attempt counter that lets a disconnect overtake a
// connect. Each family gives its own lines and read in a `UnitProtocol`; what it does with the state
// stays in its controller.
import { connectSerial, isDesktopHost, sendSerialCommand } from '../bridge';
import { changesState } from '../lib/store';
import { LineLoop, OwnedPort, PendingReadSlot, failureMessage, type ConnectionStatus, type ReadCollector } from './serialSession';

export const DISCONNECTED_MESSAGE = 'Device disconnected';
export const CONNECTION_LOST_MESSAGE = 'Serial connection lost';

export const LINE_LOOP_MS = 45;
export const READ_TIMEOUT_MS = 6000;

/** What one family of units says on the link. */
export interface UnitProtocol<Reply, Result> {
  liveOn: string;
  liveOff: string;
  /** The lines of a configuration read, sent in this order. */
  readLines: readonly string[];
  collector(): ReadCollector<Reply, Result>;
  readTimeoutMessage: string;
}

export interface UnitLinkHandlers {
  /** Every line the loop reads, in order. */
  line(line: string): void;
  /** A loop read failed: the connection is gone. Called before the pending read fails and the port closes. */
  lost(message: string): void;
}

/** The controller's steps of one connect; the link runs them in order around the port's opening. */
export interface OpenSteps {
  /** The busy flag is set; the controller shows that it connects. */
  start(): void;
  /** A port held before was closed on the way to the new one. */
  released(): void;
  /** The link's port is now the new one; it is not open yet. */
  target(): void;
  /** The port is open: the controller goes connected and reads the unit; live reports go on after it. */
  opened(): Promise<void>;
  /**
   * Opening, reading or "M 1" failed. `overtaken` when a disconnect came meanwhile (its status stands);
   * `closePort` closes the port if this connect opened it, and the controller calls it where it must.
   */
  failed(message: string, overtaken: boolean, closePort: () => Promise<void>): Promise<void>;
  /** In every case, once the busy flag is clear. */
  end(): void;
}

/**
 * The controller's state with `patch` applied, or null when nothing would change: a unit repeats its live
 * line several times a second, and an unchanged reading renders nothing.
 */
export function patched<S extends object>(state: S, patch: Partial<S>): S | null {
  return changesState(state, patch) ? { ...state, ...patch } : null;
}

/** Runs `entered` when the status becomes "connected" and `left` when it leaves "connected". */
export function followConnected(
  before: ConnectionStatus,
  after: ConnectionStatus,
  entered: () => void,
  left: () => void,
): void {
  if (before === after) return;
  if (after === 'connected') entered();
  else if (before === 'connected') left();
}

/** Whether a host failure to close the port ends a disconnect, or is ignored. */
export type CloseFailure = 'rejects' | 'ignored';

export class UnitLink<Reply, Result> {
  private readonly reads = new PendingReadSlot<Reply, Result>();
  /** The port this controller opened and has not closed; only this one is ever closed. */
  private readonly owned = new OwnedPort();
  private readonly loop: LineLoop;
  private busyFlag = false;
  /** Bumped by every connect and disconnect, so a connect overtaken by a disconnect knows it. */
  private attempt = 0;
  private current = '';

  constructor(
    private readonly protocol: UnitProtocol<Reply, Result>,
    private readonly handlers: UnitLinkHandlers,
  ) {
    this.loop = new LineLoop(
      {
        port: () => this.port,
        lines: (lines) => lines.forEach((line) => handlers.line(line)),
        failure: (failure) => this.lose(failure),
      },
      LINE_LOOP_MS,
    );
  }

  /** The port every send and read of the current connection goes to; kept after a failure. */
  get port(): string {
    return this.current;
  }

  /** One device operation at a time: connect, save and restore hold it. */
  get busy(): boolean {
    return this.busyFlag;
  }

  // ---- the line loop ----

  startLoop(): void {
    if (isDesktopHost()) this.loop.start();
  }

  stopLoop(): void {
    this.loop.stop();
  }

  private lose(failure: unknown): void {
    this.handlers.lost(failureMessage(failure));
    this.reads.fail(new Error(CONNECTION_LOST_MESSAGE));
    void this.owned.close();
  }

  // ---- lines and reads ----

  send(line: string): Promise<void> {
    return sendSerialCommand(this.port, line);
  }

  /** Each line once the previous send has returned. */
  async sendAll(lines: readonly string[]): Promise<void> {
    const port = this.port;
    for (const line of lines) await sendSerialCommand(port, line);
  }

  /** A configuration read: its lines sent, its replies offered by the controller, 6 s at most. */
  read(): Promise<Result> {
    return this.reads.start({
      collector: this.protocol.collector(),
      port: this.port,
      lines: this.protocol.readLines,
      timeoutMs: READ_TIMEOUT_MS,
      timeoutMessage: this.protocol.readTimeoutMessage,
    });
  }

  /** Hands a reply to the pending read; false when none is pending. */
  offer(reply: Reply): boolean {
    return this.reads.offer(reply);
  }

  failRead(message: string): void {
    this.reads.fail(new Error(message));
  }

  // ---- operations ----

  /** Runs `work` holding the busy flag, shown through `show`, whatever happens. */
  async holding<T>(show: (held: boolean) => void, work: () => Promise<T>): Promise<T> {
    this.busyFlag = true;
    show(true);
    try {
      return await work();
    } finally {
      this.busyFlag = false;
      show(false);
    }
  }

  /** An operation that writes the unit: a failure becomes `fail`'s error and the one message returned. */
  operation(show: (held: boolean) => void, fail: (message: string) => void, work: () => Promise<void>): Promise<string[]> {
    return this.holding(show, async () => {
      try {
        await work();
        return [];
      } catch (failure) {
        const message = failureMessage(failure);
        fail(message);
        return [message];
      }
    });
  }

  /** Connects to `port`; the caller has checked that the link is not busy. Never fails. */
  async open(port: string, steps: OpenSteps): Promise<void> {
    this.busyFlag = true;
    const attempt = ++this.attempt;
    try {
      steps.start();
      // A connection this controller still holds (another port, or this one) is closed before the new one.
      const held = this.owned.name;
      if (held !== null) {
        this.reads.fail(new Error(DISCONNECTED_MESSAGE));
        await sendSerialCommand(held, this.protocol.liveOff).catch(() => undefined);
        await this.owned.close();
        steps.released();
      }
      this.current = port;
      steps.target();
      try {
        await connectSerial(port);
        this.owned.opened(port);
        if (attempt !== this.attempt) throw new Error(DISCONNECTED_MESSAGE);
        await steps.opened();
        await sendSerialCommand(port, this.protocol.liveOn);
      } catch (failure) {
        // Only a port this controller opened is closed: a failed open must not tear down another owner's.
        const closePort = async () => {
          if (this.owned.name === port) await this.owned.close();
        };
        await steps.failed(failureMessage(failure), attempt !== this.attempt, closePort);
      }
    } finally {
      this.busyFlag = false;
      steps.end();
    }
  }

  /** Ends the connection: a pending read fails, live reports go off, the port is closed. */
  async close(closeFailure: CloseFailure): Promise<void> {
    this.attempt++;
    this.reads.fail(new Error(DISCONNECTED_MESSAGE));
    const port = this.owned.name;
    if (port === null) return;
    await sendSerialCommand(port, this.protocol.liveOff).catch(() => undefined);
    // A failed connect may have closed it meanwhile; a second close by name could hit a new owner.
    if (this.owned.name !== port) return;
    if (closeFailure === 'rejects') await this.owned.closeOrFail();
    else await this.owned.close();
  }
}
