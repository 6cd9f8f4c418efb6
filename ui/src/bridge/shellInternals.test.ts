// The bridge's event calls on the shell's own page-side internals (src/shell/internals.js), loaded as the
// shell injects them; only the host's answers through WebKit's message channel are scripted here.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { listenEvent } from './index';
import { HOST_INTERNALS_KEY, type HostEvent, type HostInternals } from './host';

const INTERNALS_SOURCE = readFileSync(join(import.meta.dirname, '../../../src/shell/internals.js'), 'utf8');

interface ShellInternals extends HostInternals {
  runCallback(id: number, argument: unknown): void;
}

/** How the host answers one message: the answer object the shell sends back. */
type HostAnswer = (message: { cmd: string; args: Record<string, unknown> }) => { ok: boolean; value?: unknown; error?: string };

/** A fresh copy of the internals over a channel that answers as given, as the page sees it. */
function loadInternals(answer: HostAnswer): { internals: ShellInternals; messages: { cmd: string; args: Record<string, unknown> }[] } {
  const messages: { cmd: string; args: Record<string, unknown> }[] = [];
  const page: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        quorvel: {
          // The shell hands every answer back as the reply's error message text.
          postMessage: (text: string) => {
            const message = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
            messages.push(message);
            return Promise.reject(new Error(JSON.stringify(answer(message))));
          },
        },
      },
    },
  };
  new Function('window', INTERNALS_SOURCE)(page);
  const internals = page[HOST_INTERNALS_KEY] as ShellInternals;
  (globalThis as Record<string, unknown>)[HOST_INTERNALS_KEY] = internals;
  return { internals, messages };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[HOST_INTERNALS_KEY];
});

describe('listenEvent on the shell internals', () => {
  // Whether the host can still reach the handler, after each way a listen can end.
  const cases: { name: string; answer: HostAnswer; unsubscribe: boolean; reachable: boolean }[] = [
    { name: 'a listen granted', answer: () => ({ ok: true, value: 7 }), unsubscribe: false, reachable: true },
    { name: 'a listen granted, then dropped', answer: () => ({ ok: true, value: 7 }), unsubscribe: true, reachable: false },
    {
      name: 'a listen the host refuses',
      answer: () => ({ ok: false, error: 'Command plugin:event|listen not allowed by ACL' }),
      unsubscribe: false,
      reachable: false,
    },
    { name: 'a listen answered with no listener id', answer: () => ({ ok: true, value: 'x' }), unsubscribe: false, reachable: false },
  ];

  it.each(cases)('$name', async ({ answer, unsubscribe, reachable }) => {
    const { internals, messages } = loadInternals((message) =>
      message.cmd === 'plugin:event|unlisten' ? { ok: true, value: null } : answer(message),
    );
    const seen: unknown[] = [];
    const listening = listenEvent('firmware-progress', (event: HostEvent) => seen.push(event.payload));
    const stop = await listening.catch(() => null);
    if (unsubscribe) await stop?.();

    expect(messages[0].cmd).toBe('plugin:event|listen');
    internals.runCallback(messages[0].args.handler as number, { event: 'firmware-progress', id: 7, payload: 'sent' });
    expect(seen).toEqual(reachable ? ['sent'] : []);
  });
});
