// The pieces of one serial connection that the unit link (unitLink.ts) puts together: the read loop, the
// one pending configuration read with its time-out, and closing only a port the controller opened itself.
import { disconnectSerial, readSerialLines, sendSerialCommand } from '../bridge';

/** Where a device controller's connection stands. */
export type ConnectionStatus = 'disconnected' | 'connecting' | 'connected' | 'error';

/** An analytics sink; the controllers are given one and never reach for the app's own. */
export type Track = (event: string, properties?: Record<string, unknown>) => void;

/** Host failures are plain strings; our own are Error objects. */
export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export interface ReadCollector<Reply, Result> {
  /** Null while incomplete, the result once complete; throws the unit's text on an error reply. */
  accept(reply: Reply): Result | null;
}

interface Pending<Reply, Result> {
  collector: ReadCollector<Reply, Result>;
  resolve(result: Result): void;
  reject(failure: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export interface ReadRequest<Reply, Result> {
  collector: ReadCollector<Reply, Result>;
  port: string;
  /** Sent one after another, each once the previous send has returned. */
  lines: readonly string[];
  timeoutMs: number;
  timeoutMessage: string;
}

/** At most one read waits for its replies; every end cancels its timer and frees the slot. */
export class PendingReadSlot<Reply, Result> {
  private pending: Pending<Reply, Result> | null = null;

  get active(): boolean {
    return this.pending !== null;
  }

  start({ collector, port, lines, timeoutMs, timeoutMessage }: ReadRequest<Reply, Result>): Promise<Result> {
    return new Promise<Result>((resolve, reject) => {
      const pending: Pending<Reply, Result> = {
        collector,
        resolve,
        reject,
        timer: setTimeout(() => this.fail(new Error(timeoutMessage), pending), timeoutMs),
      };
      this.pending = pending;
      void (async () => {
        try {
          for (const line of lines) {
            if (this.pending !== pending) return;
            await sendSerialCommand(port, line);
          }
        } catch (failure) {
          this.fail(new Error(failureMessage(failure)), pending);
        }
      })();
    });
  }

  /** Hands a reply to the pending read's collector; false when no read is pending. */
  offer(reply: Reply): boolean {
    const pending = this.pending;
    if (pending === null) return false;
    try {
      const result = pending.collector.accept(reply);
      if (result !== null) this.finish(pending, result);
    } catch (failure) {
      this.fail(failure instanceof Error ? failure : new Error(String(failure)), pending);
    }
    return true;
  }

  /** Fails the given read, or whichever read is pending; a read that already ended is left alone. */
  fail(failure: Error, which: Pending<Reply, Result> | null = this.pending): void {
    if (which === null || this.pending !== which) return;
    clearTimeout(which.timer);
    this.pending = null;
    which.reject(failure);
  }

  private finish(pending: Pending<Reply, Result>, result: Result): void {
    clearTimeout(pending.timer);
    this.pending = null;
    pending.resolve(result);
  }
}

export interface LineLoopHandlers {
  /** The port each read goes to, asked at every cycle. */
  port(): string;
  lines(lines: string[]): void;
  failure(failure: unknown): void;
}

/** Reads the port again a fixed time after each read returned, so reads never overlap. */
export class LineLoop {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight = false;
  /** Bumped at every stop, so a read of an older run is dropped when it returns. */
  private generation = 0;

  constructor(
    private readonly handlers: LineLoopHandlers,
    private readonly intervalMs: number,
  ) {}

  start(): void {
    this.stop();
    this.cycle(this.generation);
  }

  stop(): void {
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(generation: number): void {
    if (generation === this.generation) {
      this.timer = setTimeout(() => this.cycle(generation), this.intervalMs);
    }
  }

  private cycle(generation: number): void {
    this.timer = null;
    if (generation !== this.generation) return;
    if (this.inFlight) {
      this.schedule(generation);
      return;
    }
    this.inFlight = true;
    readSerialLines(this.handlers.port()).then(
      (lines) => {
        this.inFlight = false;
        if (generation !== this.generation) return;
        this.handlers.lines(lines);
        this.schedule(generation);
      },
      (failure: unknown) => {
        this.inFlight = false;
        if (generation === this.generation) this.handlers.failure(failure);
      },
    );
  }
}

/** The port a controller opened and has not closed: the only one it may ever close. */
export class OwnedPort {
  private port: string | null = null;

  get name(): string | null {
    return this.port;
  }

  opened(port: string): void {
    this.port = port;
  }

  /** Closes the port and forgets it once the host has closed it; a failure of the host rejects. */
  async closeOrFail(): Promise<void> {
    const port = this.port;
    if (port === null) return;
    await disconnectSerial(port);
    if (this.port === port) this.port = null;
  }

  /** Forgets the port and closes it; a failure of the host is ignored. */
  async close(): Promise<void> {
    const port = this.port;
    if (port === null) return;
    this.port = null;
    await disconnectSerial(port).catch(() => undefined);
  }
}
