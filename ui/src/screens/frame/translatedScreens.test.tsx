// Every text a translated screen shows, and every accessible name, tooltip and placeholder, comes from that
// language's catalogue (values filled in), or is a value (a port, a number, a product, game, car or track
// name, a date the platform wrote) or one of the few texts kept as written. A literal written in a
// component shows up here as a text nobody can explain.
import { StrictMode, type ReactNode } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { catalogues } from '../../app/i18n/catalogues';
import { LocaleProvider, LOCALE_STORAGE_KEY, localeNames, lookupMessage, supportedLocales } from '../../app/i18n';
import type { MessageKey } from '../../app/i18n';
import { ModelCatalogue } from '../../device/deviceModels';
import { artMonogram, GameCatalogue } from '../../games/catalogue';
import { DEMO_CARS, demoSession, demoSetups, demoStats, sampleSessions } from '../../games/demo';
import { STATS_KEY } from '../../lib/storageKeys';
import { FakeHost } from '../../testing/fakeHost';
import { FakeHandbrakeUnit, FakeSerialBus, FakeShifterUnit, usbPort } from '../../testing/fakeSerialBus';
import { AppFrame } from './AppFrame';

// Texts the screens keep as written in every language: the brand, the stage's decorative wordmarks, the
// gear letters, the update box's copy button and the connection bar's headline.
const KEPT = ['QUORVEL', 'QUORVEL CONTROL CENTER', 'SHIFT', 'BRAKE', 'USB', 'N', 'R', '×', 'Copy'];
const KEPT_TEMPLATES = ['Connected on {port}'];

// Words that are values whatever the language: ports, unit serials, versions, durations.
const VALUE_WORDS = [/^COM\d+$/, /^[0-9a-f]{8,}$/i, /^v?\d+(\.\d+)*$/, /^\d+[hm]$/];

function escape(text: string): string {
  return text.replace(/[.*+?^$()|[\]\\]/g, '\\$&');
}

/** A catalogue text as a pattern whose placeholders each take one value. */
function pattern(text: string): RegExp {
  return new RegExp(`^${escape(text).replace(/\\?\{[A-Za-z0-9_]+\\?\}/g, '(.+?)')}$`, 'su');
}

function platformWords(locale: string): string[] {
  const words: string[] = [];
  const now = Date.now();
  const formats = [
    new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'short' }),
    new Intl.DateTimeFormat(locale, { weekday: 'long' }),
    new Intl.DateTimeFormat(locale, { weekday: 'narrow' }),
  ];
  const relative = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  for (let day = 0; day <= 60; day++) {
    const date = new Date(now - day * 86_400_000);
    for (const format of formats) words.push(format.format(date));
    words.push(relative.format(-day, 'day'));
  }
  return words;
}

function dataNames(): string[] {
  const setups = demoSetups();
  const cars = Object.values(setups).flatMap((game) => Object.keys(game?.cars ?? {}));
  const session = demoSession('', Date.now());
  return [
    ...GameCatalogue.flatMap((game) => [game.name, artMonogram(game.name)]),
    ...ModelCatalogue.flatMap((model) => [model.name, model.name.toUpperCase()]),
    ...Object.values(DEMO_CARS),
    ...sampleSessions.flatMap((sample) => [sample.car ?? '', sample.track ?? '']),
    ...cars,
    session?.car ?? '',
    session?.track ?? '',
  ].filter(Boolean);
}

/** Tells whether a shown text is explained by the locale's catalogue, a value or a kept text. */
function textJudge(locale: string): (text: string) => boolean {
  const catalogue = catalogues[locale];
  const own = Object.values(catalogue);
  const values = new Set([
    ...KEPT,
    ...dataNames(),
    ...platformWords(locale),
    ...Object.values(localeNames),
    ...Object.values(localeNames).map((name) => name.toUpperCase()),
    ...supportedLocales,
    lookupMessage(locale, 'sh.name').toLocaleUpperCase(locale),
  ]);
  const templates = [...own, ...KEPT_TEMPLATES].filter((text) => /\{[A-Za-z0-9_]+\}/.test(text)).map(pattern);
  const plain = new Set(own.filter((text) => !/\{[A-Za-z0-9_]+\}/.test(text)));
  const known = new Map<string, boolean>();
  // Where a text may join two explained parts: values side by side, lists, sentences.
  const listJoins = new Intl.ListFormat(locale, { type: 'conjunction', style: 'narrow' })
    .formatToParts(['a', 'b', 'c'])
    .filter((part) => part.type === 'literal')
    .map((part) => escape(part.value));
  const joins = new RegExp([' · ', '，', ...listJoins, '(?<=[.。!?！？])\\s*'].join('|'), 'gu');

  const explained = (raw: string): boolean => {
    const text = raw.trim().replace(/^[\s·,、:：]+|[\s·,、:：]+$/gu, '');
    const seen = known.get(text);
    if (seen !== undefined) return seen;
    known.set(text, false);
    const result =
      !/\p{L}/u.test(text) ||
      values.has(text) ||
      plain.has(text) ||
      templates.some((template) => {
        const match = template.exec(text);
        return match !== null && match.slice(1).every(explained);
      }) ||
      // Two explained parts joined: "BMW M4 GT3 · Spa-Francorchamps", "A、B、C", two sentences.
      [...text.matchAll(joins)].some((join) => {
        const start = join.index ?? 0;
        const end = start + join[0].length;
        return start > 0 && end < text.length && explained(text.slice(0, start)) && explained(text.slice(end));
      }) ||
      text.split(/[\s()…]+/u).filter(Boolean).every((word) => VALUE_WORDS.some((value) => value.test(word)));
    known.set(text, result);
    return result;
  };
  return explained;
}

const NAMED_BY = ['aria-label', 'title', 'placeholder', 'alt', 'label'];

/** Every text node, and every name, tooltip and placeholder an element carries. */
function shownTexts(root: HTMLElement): string[] {
  const texts: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const text = walker.currentNode.textContent?.trim();
    if (text) texts.push(text);
  }
  for (const element of root.querySelectorAll('*')) {
    for (const name of NAMED_BY) {
      const value = element.getAttribute(name)?.trim();
      if (value) texts.push(value);
    }
  }
  return texts;
}

function unexplained(root: HTMLElement, locale: string): string[] {
  const judge = textJudge(locale);
  return [...new Set(shownTexts(root))].filter((text) => !judge(text));
}

describe('the judge of shown texts', () => {
  it('refuses English written into a French screen, and accepts French with its values', () => {
    const { container } = render(
      <div aria-label="Simulate neutral">
        <span>Primary navigation</span>
        <span title="Hello there">{lookupMessage('fr', 'drive.gameLine', { time: '1h 05m', shifts: '412', sessions: '3' })}</span>
        <span>{lookupMessage('fr', 'dev.connectedTo', { detail: 'COM3' })}</span>
        <span>Connected on COM3</span>
      </div>,
    );
    expect(unexplained(container, 'fr').sort()).toEqual(['Hello there', 'Primary navigation', 'Simulate neutral']);
  });
});

// ---- The whole frame, page by page, in each translated language.

const translated = supportedLocales.filter((locale) => locale !== 'en');

async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

function frame(): ReactNode {
  return (
    <StrictMode>
      <LocaleProvider>
        <AppFrame />
      </LocaleProvider>
    </StrictMode>
  );
}

/** Walks the garage (both families), both device pages with all their tabs, the driving and help pages. */
async function everyScreen(locale: string, check: (where: string) => void): Promise<void> {
  const t = (key: MessageKey, values?: Record<string, string | number>) => lookupMessage(locale, key, values);
  const rail = () => within(screen.getByRole('navigation', { name: t('nav.primary') }));
  const lineup = () => document.querySelectorAll<HTMLElement>('.lineup-card');

  check('garage, shifter');
  fireEvent.click(lineup()[1]);
  check('garage, handbrake');
  fireEvent.click(lineup()[0]);
  fireEvent.click(screen.getByRole('button', { name: t('home.allSettings') }));
  for (const tab of ['tab.general', 'tab.buttons'] as const) {
    fireEvent.click(screen.getByRole('tab', { name: t(tab) }));
    check(`shifter ${tab}`);
  }
  fireEvent.click(document.querySelectorAll<HTMLElement>('.subnav-button')[1]);
  for (const tab of ['tab.calibration', 'tab.curve'] as const) {
    fireEvent.click(screen.getByRole('tab', { name: t(tab) }));
    check(`handbrake ${tab}`);
  }
  fireEvent.click(rail().getByRole('button', { name: t('nav.driving') }));
  await elapse(1000);
  check('driving');
  fireEvent.click(rail().getByRole('button', { name: t('nav.support') }));
  check('support');
}

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom scrolls nothing; the frame scrolls its page area back to the top on each page change.
  Element.prototype.scrollTo ??= () => undefined;
});

afterEach(() => {
  FakeHost.uninstall();
  window.history.replaceState(null, '', '/');
  localStorage.clear();
  vi.useRealTimers();
});

// Each case renders the whole window and walks every screen: seconds on a busy machine.
describe.each(translated.map((locale) => [locale]))('the %s screens', { timeout: 30000 }, (locale) => {
  const checkAll = (where: string) => expect(unexplained(document.body, locale), where).toEqual([]);

  it('in demo mode, with a game running and two weeks of driving', async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    window.history.replaceState(null, '', '/?preview=1');
    render(frame());
    await elapse(3000);
    await everyScreen(locale, checkAll);
  });

  it('in the desktop host, with a shifter and a handbrake connected', async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    localStorage.setItem(STATS_KEY, JSON.stringify(demoStats(Date.now())));
    const bus = new FakeSerialBus().install();
    bus.plug(usbPort('COM3', { product: 'Quorvel Shifter Dorva', serialNumber: '3c9e41d07a52b86f0e1d4a97' }), new FakeShifterUnit());
    bus.plug(usbPort('COM5', { product: 'Quorvel Handbrake Dorva', serialNumber: '0a1b2c3d4e5f60718293a4b5' }), new FakeHandbrakeUnit());
    render(frame());
    await elapse(3000);
    expect(screen.getByTestId('gear-figure').textContent).not.toBe('—');
    await everyScreen(locale, checkAll);
  });
});
