import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost } from '../testing/fakeHost';
import { UnitLink, type OpenSteps } from './unitLink';

/** A unit whose read completes at the reply "done". */
const protocol = {
  liveOn: 'M 1',
  liveOff: 'M 0',
  readLines: ['V'],
  collector: () => ({ accept: (reply: string) => (reply === 'done' ? 'read' : null) }),
  readTimeoutMessage: 'gave up',
};

let host: FakeHost;
/** Host answers held back by command and port until the test lets them go. */
let held: Map<string, () => void>;
let failing: Set<string>;

beforeEach(() => {
  held = new Map();
  failing = new Set();
  host = new FakeHost((cmd, args) => {
    const key = `${cmd} ${args.portName}${args.command ? ` ${args.command}` : ''}`;
    if (failing.has(key)) throw `${key} failed`;
    if (key === 'send_serial_command A M 0' && !held.has(key)) {
      return new Promise<null>((resolve) => held.set(key, () => resolve(null)));
    }
    return cmd === 'read_serial_lines' ? [] : null;
  }).install();
});

afterEach(() => FakeHost.uninstall());

const link = () => new UnitLink(protocol, { line: () => undefined, lost: () => undefined });

/** Steps that read the unit once the port is open and remember how the connect ended. */
function steps(link: UnitLink<string, string>, ends: string[]): OpenSteps {
  return {
    start: () => undefined,
    released: () => undefined,
    target: () => undefined,
    opened: async () => {
      await link.read();
    },
    failed: async (message, overtaken, closePort) => {
      await closePort();
      ends.push(`${message}${overtaken ? ' (overtaken)' : ''}`);
    },
    end: () => undefined,
  };
}

const closes = () =>
  host.invocations.filter(({ cmd }) => cmd === 'disconnect_serial').map(({ args }) => args.portName);

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('UnitLink', () => {
  it('a disconnect still waiting on "M 0" leaves alone the port a later connect opened', async () => {
    const unit = link();
    const ends: string[] = [];
    const first = unit.open('A', steps(unit, ends));
    await settle();
    const closing = unit.close('ignored');
    await first;
    expect(ends).toEqual(['Device disconnected (overtaken)']);
    expect(closes()).toEqual(['A']);

    const second = unit.open('B', steps(unit, ends));
    await settle();
    held.get('send_serial_command A M 0')?.();
    await closing;
    expect(closes()).toEqual(['A']);
    expect(unit.port).toBe('B');

    unit.offer('done');
    await second;
    expect(host.commands().at(-1)).toBe('send_serial_command');
    expect(host.invocations.at(-1)?.args).toEqual({ portName: 'B', command: 'M 1' });
  });

  it.each([
    ['rejects', { rejects: 'disconnect_serial C failed' }, ['C', 'C']],
    ['ignored', { resolves: undefined }, ['C']],
  ] as const)('a host failure to close the port %s the disconnect', async (closeFailure, outcome, closed) => {
    const unit = link();
    const opening = unit.open('C', steps(unit, []));
    await settle();
    unit.offer('done');
    await opening;

    failing.add('disconnect_serial C');
    const closing = unit.close(closeFailure);
    if ('rejects' in outcome) await expect(closing).rejects.toBe(outcome.rejects);
    else await expect(closing).resolves.toBe(outcome.resolves);

    // A port the link still holds is closed before the next connect opens one.
    failing.clear();
    const again = unit.open('D', steps(unit, []));
    await settle();
    unit.offer('done');
    await again;
    expect(closes()).toEqual(closed);
  });
});
