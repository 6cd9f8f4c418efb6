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

interface PageMessage {
  cmd: string;
  args: Record<string, unknown>;
  document: string;
}

/** A fresh copy of the internals over a channel that answers as given, as the page sees it: the commands it
 * sent, the document token it announced before any of them, and the languages it told of. */
function loadInternals(answer: HostAnswer): {
  internals: ShellInternals;
  messages: PageMessage[];
  announced: string[];
  languages: { document: string; language: string }[];
} {
  const messages: PageMessage[] = [];
  const announced: string[] = [];
  const languages: { document: string; language: string }[] = [];
  const page: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        quorvel: {
          // The shell hands every answer back as the reply's error message text.
          postMessage: (text: string) => {
            const message = JSON.parse(text) as PageMessage & { language?: string };
            if (message.language !== undefined) {
              languages.push({ document: message.document, language: message.language });
              return Promise.reject(new Error(JSON.stringify({ ok: true, value: null })));
            }
            if (message.cmd === undefined) {
              announced.push(message.document);
              return Promise.reject(new Error(JSON.stringify({ ok: true, value: null })));
            }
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
  return { internals, messages, announced, languages };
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
    const { internals, messages, announced } = loadInternals((message) =>
      message.cmd === 'plugin:event|unlisten' ? { ok: true, value: null } : answer(message),
    );
    const seen: unknown[] = [];
    const listening = listenEvent('firmware-progress', (event: HostEvent) => seen.push(event.payload));
    const stop = await listening.catch(() => null);
    if (unsubscribe) await stop?.();

    expect(messages[0].cmd).toBe('plugin:event|listen');
    // The document announced itself once, and every command names it.
    expect(announced).toEqual([expect.stringMatching(/^[0-9a-f]{32}$/)]);
    expect(messages.every((message) => message.document === announced[0])).toBe(true);
    internals.runCallback(messages[0].args.handler as number, { event: 'firmware-progress', id: 7, payload: 'sent' });
    expect(seen).toEqual(reachable ? ['sent'] : []);
  });
});

describe('the page language on the shell internals', () => {
  it('is told to the host, under the document token, each time the page sets it', async () => {
    const { announced, languages } = loadInternals(() => ({ ok: true, value: null }));
    const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
    for (const language of ['fr', 'zh']) {
      document.documentElement.lang = language;
      await settled();
    }
    document.documentElement.setAttribute('data-theme', 'dark');
    await settled();
    expect(languages).toEqual([
      { document: announced[0], language: 'fr' },
      { document: announced[0], language: 'zh' },
    ]);
  });
});
