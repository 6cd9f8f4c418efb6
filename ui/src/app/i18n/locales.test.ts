import { afterEach, describe, expect, it, vi } from 'vitest';
import { detectLocale, LOCALE_STORAGE_KEY, lookupMessage, storeLocale, type MessageValues } from './locales';
import type { MessageKey } from './catalogues';

function preferLanguages(languages: string[] | undefined) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages as readonly string[]);
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('detectLocale', () => {
  it.each([
    { stored: null, languages: ['fr-CA', 'en-US'], expected: 'fr' },
    { stored: null, languages: ['pt-BR'], expected: 'en' },
    { stored: null, languages: ['ZH-Hans-CN'], expected: 'zh' },
    { stored: null, languages: ['zh_CN', 'es-MX'], expected: 'es' },
    { stored: null, languages: ['id'], expected: 'id' },
    { stored: null, languages: [], expected: 'en' },
    { stored: null, languages: undefined, expected: 'en' },
    { stored: 'de', languages: ['fr-FR'], expected: 'fr' },
    { stored: 'EN', languages: ['es'], expected: 'es' },
    { stored: 'zh-CN', languages: ['pt'], expected: 'en' },
    { stored: 'id', languages: ['fr-FR'], expected: 'id' },
    { stored: 'en', languages: ['zh-CN'], expected: 'en' },
  ])('stored $stored and preferred $languages give $expected', ({ stored, languages, expected }) => {
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    preferLanguages(languages);
    expect(detectLocale()).toBe(expected);
  });

  it('leaves an unusable stored value in place', () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, 'de');
    preferLanguages(['es']);
    detectLocale();
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('de');
  });

  it('follows the browser when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    preferLanguages(['fr-FR']);
    expect(detectLocale()).toBe('fr');
  });
});

describe('storeLocale', () => {
  it('writes the bare code', () => {
    storeLocale('zh');
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('zh');
  });

  it('ignores a failed write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => storeLocale('fr')).not.toThrow();
  });
});

describe('lookupMessage', () => {
  it.each<{ locale: string; key: MessageKey; values?: MessageValues; expected: string }>([
    { locale: 'en', key: 'sh.buttonN', values: { n: 3 }, expected: 'Button 3' },
    { locale: 'en', key: 'update.title', expected: 'App version & updates' },
    { locale: 'en', key: 'sh.buttonN', expected: 'Button {n}' },
    { locale: 'en', key: 'sh.buttonN', values: {}, expected: 'Button {n}' },
    {
      locale: 'en',
      key: 'drive.gameLine',
      values: { time: '2h 05m' },
      expected: '2h 05m · {shifts} shifts · {sessions} sessions',
    },
    {
      locale: 'en',
      key: 'drive.gameLine',
      values: { time: '{shifts}', shifts: '{sessions}', sessions: 4 },
      expected: '{shifts} · {sessions} shifts · 4 sessions',
    },
    { locale: 'en', key: 'drive.streak', values: { count: '{count}' }, expected: '{count}-day streak' },
    {
      locale: 'en',
      key: 'update.dialogBody',
      values: { version: '0.4.0', current: '0.3.4' },
      expected: 'You are on 0.3.4. Download the new installer, run it, and reopen the app.',
    },
    { locale: 'en', key: 'hb.raw', values: { value: 0.5 }, expected: 'raw 0.5' },
    { locale: 'en', key: 'hb.raw', values: { value: 1e21 }, expected: 'raw 1e+21' },
    { locale: 'en', key: 'hb.raw', values: { value: false }, expected: 'raw false' },
    { locale: 'en', key: 'hb.raw', values: { value: '$&$1' }, expected: 'raw $&$1' },
    { locale: 'en', key: 'hb.raw', values: { toString: 'x' } as MessageValues, expected: 'raw {value}' },
    { locale: 'pt', key: 'tab.general', expected: 'General' },
    { locale: 'toString', key: 'tab.general', expected: 'General' },
  ])('$locale $key with $values', ({ locale, key, values, expected }) => {
    expect(lookupMessage(locale, key, values)).toBe(expected);
  });

  it('keeps a placeholder whose name is only inherited by the values object', () => {
    const values = Object.create({ n: 7 }) as MessageValues;
    expect(lookupMessage('en', 'sh.buttonN', values)).toBe('Button {n}');
  });
});
