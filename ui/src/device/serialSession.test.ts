import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { LineLoop, OwnedPort, PendingReadSlot, failureMessage, type ReadCollector } from './serialSession';

/** Completes at "done", fails at "bad". */
const collector = (): ReadCollector<string, string[]> => {
  const seen: string[] = [];
  return {
    accept(reply) {
      if (reply === 'bad') throw new Error('unit says bad');
      if (reply === 'done') return seen;
      seen.push(reply);
      return null;
    },
  };
};

let host: FakeHost;

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost().install();
});

afterEach(() => {
  FakeHost.uninstall();
  vi.useRealTimers();
});

const request = { port: 'COM1', lines: ['V', 'Q', 'G'], timeoutMs: 6000, timeoutMessage: 'gave up' };
const sentLines = () => host.invocations.filter((i) => i.cmd === 'send_serial_command').map((i) => i.args.command);

describe('failureMessage', () => {
  it.each([
    ['host text', 'Could not open COM1', 'Could not open COM1'],
    ['our own error', new Error('Device disconnected'), 'Device disconnected'],
    ['anything else', 42, '42'],
  ])('%s', (_name, failure, text) => {
    expect(failureMessage(failure)).toBe(text);
  });
});

describe('PendingReadSlot', () => {
  it('sends the lines in order and resolves when the collector completes', async () => {
    const slot = new PendingReadSlot<string, string[]>();
    expect(slot.offer('a')).toBe(false);
    const read = slot.start({ ...request, collector: collector() });
    await vi.advanceTimersByTimeAsync(0);
    expect(sentLines()).toEqual(['V', 'Q', 'G']);
    expect(slot.offer('a')).toBe(true);
    slot.offer('b');
    slot.offer('done');
    await expect(read).resolves.toEqual(['a', 'b']);
    expect(slot.active).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['the timer fires', () => vi.advanceTimersByTime(6000), 'gave up'],
    ['the collector throws', (slot: PendingReadSlot<string, string[]>) => slot.offer('bad'), 'unit says bad'],
    ['the owner fails it', (slot: PendingReadSlot<string, string[]>) => slot.fail(new Error('Device disconnected')), 'Device disconnected'],
  ])('ends with a failure when %s', async (_name, end, message) => {
    const slot = new PendingReadSlot<string, string[]>();
    const read = slot.start({ ...request, collector: collector() });
    await vi.advanceTimersByTimeAsync(0);
    end(slot);
    await expect(read).rejects.toThrow(message);
    expect(slot.active).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('fails with the host text and stops sending when a send fails', async () => {
    host.responder = (cmd, args) => {
      if (cmd === 'send_serial_command' && args.command === 'Q') throw 'COM1 is not connected';
      return null;
    };
    const slot = new PendingReadSlot<string, string[]>();
    const read = slot.start({ ...request, collector: collector() });
    await expect(read).rejects.toThrow('COM1 is not connected');
    expect(sentLines()).toEqual(['V', 'Q']);
  });

  it('leaves a newer read alone when an older one is failed late', async () => {
    const slot = new PendingReadSlot<string, string[]>();
    const first = slot.start({ ...request, collector: collector() });
    slot.fail(new Error('replaced'));
    await expect(first).rejects.toThrow('replaced');
    const second = slot.start({ ...request, collector: collector() });
    slot.offer('done');
    await expect(second).resolves.toEqual([]);
  });
});

describe('LineLoop', () => {
  it('drops what a read returns after the loop was stopped', async () => {
    let release: (lines: string[]) => void = () => {};
    host.responder = () => new Promise((resolve) => (release = resolve));
    const seen: string[][] = [];
    const loop = new LineLoop({ port: () => 'COM1', lines: (l) => seen.push(l), failure: () => {} }, 45);
    loop.start();
    loop.stop();
    release(['late']);
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([]);
    expect(host.commands()).toEqual(['read_serial_lines']);
  });

  it('reports a failed read once and stops reading', async () => {
    host.responder = () => {
      throw 'COM1: the device is gone';
    };
    const failures: unknown[] = [];
    const loop = new LineLoop({ port: () => 'COM1', lines: () => {}, failure: (f) => failures.push(f) }, 45);
    loop.start();
    await vi.advanceTimersByTimeAsync(500);
    expect(failures).toEqual(['COM1: the device is gone']);
    expect(host.commands()).toEqual(['read_serial_lines']);
  });
});

describe('OwnedPort', () => {
  it('closes only the port it was told it opened, once', async () => {
    const owned = new OwnedPort();
    await owned.close();
    expect(host.commands()).toEqual([]);
    owned.opened('COM1');
    expect(owned.name).toBe('COM1');
    await Promise.all([owned.close(), owned.close()]);
    expect(host.invocations.map((i) => [i.cmd, i.args.portName])).toEqual([['disconnect_serial', 'COM1']]);
    expect(owned.name).toBeNull();
  });

  it('ignores a failure of the host', async () => {
    host.responder = () => {
      throw 'no such port';
    };
    const owned = new OwnedPort();
    owned.opened('COM1');
    await expect(owned.close()).resolves.toBeUndefined();
  });
});
