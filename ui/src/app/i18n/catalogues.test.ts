import { describe, expect, it } from 'vitest';
import { catalogueParts, catalogues } from './catalogues';
import {
  addedPageKeys,
  addedShellKeys,
  cognates,
  keysByArea,
  namingTheProduct,
  placeholdersByKey,
  sameInEveryLanguage,
} from './catalogueRules.fixture';
import { formatAlternatives } from './formats';
import { lookupMessage, supportedLocales } from './locales';
import { supportAddress } from '../buildSettings';

const SHELL_AREAS = new Set(['nav', 'title', 'top', 'footer', 'update', 'language', 'autostart', 'analytics']);
const listedKeys = Object.entries(keysByArea).flatMap(([area, names]) => names.map((name) => `${area}.${name}`));
const isShellKey = (key: string) => SHELL_AREAS.has(key.split('.')[0]);
const listedShell = listedKeys.filter(isShellKey);
const listedPage = listedKeys.filter((key) => !isShellKey(key));
const expectedPage = [...listedPage, ...addedPageKeys];
const expectedShell = [...listedShell, ...addedShellKeys];
const expectedKeys = [...expectedPage, ...expectedShell];

function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]))].sort();
}

const english = catalogues.en;

describe('the key list', () => {
  it('has 315 listed keys: 272 page texts and 43 shell texts', () => {
    expect(new Set(listedKeys).size).toBe(315);
    expect(listedPage).toHaveLength(272);
    expect(listedShell).toHaveLength(43);
  });

  it('adds the screens\' own keys apart, each new and in the set its area belongs to', () => {
    expect(new Set(expectedKeys).size).toBe(expectedKeys.length);
    expect(addedPageKeys.filter(isShellKey)).toEqual([]);
    expect(addedShellKeys.every(isShellKey)).toBe(true);
  });
});

describe.each(supportedLocales.map((locale) => [locale]))('the %s catalogue', (locale) => {
  const parts = catalogueParts[locale];
  const catalogue = catalogues[locale];

  it('exists', () => {
    expect(parts).toBeDefined();
    expect(catalogue).toBeDefined();
  });

  it('holds the page set and the shell set, disjoint, in the catalogue order', () => {
    expect(Object.keys(parts.page)).toEqual(expectedPage);
    expect(Object.keys(parts.shell)).toEqual(expectedShell);
    expect(Object.keys(catalogue).sort()).toEqual([...expectedKeys].sort());
  });

  it('gives each key the placeholders the screens pass, and no empty text', () => {
    for (const key of expectedKeys) {
      const text = catalogue[key as keyof typeof catalogue];
      expect(text.trim(), key).not.toBe('');
      expect(placeholdersOf(text), key).toEqual(placeholdersByKey[key] ?? []);
    }
  });

  it('keeps the product word and the support address where they belong', () => {
    for (const key of namingTheProduct) expect(catalogue[key as keyof typeof catalogue], key).toContain('Quorvel');
    expect(catalogue['drive.noMatch']).toContain(supportAddress);
  });

  it('shares the sixteen common texts with English, and writes another text as English only where it is a cognate', () => {
    const sameAsEnglish = expectedKeys.filter(
      (key) => !sameInEveryLanguage.includes(key) && catalogue[key as keyof typeof catalogue] === english[key as keyof typeof english],
    );
    for (const key of sameInEveryLanguage) expect(catalogue[key as keyof typeof catalogue], key).toBe(english[key as keyof typeof english]);
    if (locale !== 'en') expect(sameAsEnglish.sort()).toEqual([...(cognates[locale] ?? [])].sort());
  });

  it('writes typographic characters, not their ASCII stand-ins', () => {
    for (const key of expectedKeys) {
      const text = catalogue[key as keyof typeof catalogue];
      expect(text, key).not.toContain('...');
      expect(text, key).not.toMatch(/ - /);
    }
  });
});

describe('the Chinese catalogue', () => {
  it('is written in simplified characters', () => {
    const zh = catalogues.zh;
    expect(zh['language.label']).toBe('语言');
    // Traditional forms of common characters whose simplified forms differ.
    const traditional = /[語設備連線裝鍵開關時間遊戲車輛資訊檢與確認載體據為從說這個們請將會發]/;
    for (const key of expectedKeys) expect(zh[key as keyof typeof zh], key).not.toMatch(traditional);
  });
});

// The typesetting each language expects, kept from the first translation on.
const typesetting: [string, string, RegExp][] = [
  ['fr', 'a no-break space before a colon', /(?<!\u00a0):/],
  ['fr', 'a narrow no-break space before ; ? ! and %', /(?<!\u202f)[;?!%]/],
  ['fr', 'no-break spaces inside guillemets', /«(?!\u00a0)|(?<!\u00a0)»/],
  ['fr', 'curly apostrophes', /'/],
  ['es', 'a no-break space before a percent sign', /(?<!\u00a0)%/],
  ['es', 'an opening ¿ for every question', /^[^¿]*\?/],
  ['zh', 'full-width punctuation', /[,;:?!()]/],
  ['zh', 'a space between Han characters and Latin letters or digits', /\p{Script=Han}[A-Za-z0-9{]|[A-Za-z0-9}]\p{Script=Han}/u],
];

describe.each(typesetting)('the %s catalogue', (locale, rule, fault) => {
  it(`writes ${rule}`, () => {
    const catalogue = catalogues[locale];
    for (const key of expectedKeys) {
      if (sameInEveryLanguage.includes(key)) continue;
      expect(catalogue[key as keyof typeof catalogue], key).not.toMatch(fault);
    }
  });
});

// Whole sentences as a native speaker reads them, with the values the screens put in.
describe('sentences put together', () => {
  const telemetryGames = ['Assetto Corsa', 'Automobilista 2', 'Project CARS 2'];
  it.each([
    ['en', 'Drive in Assetto Corsa, Automobilista 2, or Project CARS 2 and your cars and tracks show up here.'],
    ['es', 'Conduce en Assetto Corsa, Automobilista 2 o Project CARS 2 y aquí aparecerán tus coches y circuitos.'],
    ['fr', 'Roulez dans Assetto Corsa, Automobilista 2 ou Project CARS 2 et vos voitures et circuits s’afficheront ici.'],
    ['zh', '在 Assetto Corsa、Automobilista 2 或 Project CARS 2 中驾驶，你的车辆和赛道就会显示在这里。'],
    ['id', 'Berkendaralah di Assetto Corsa, Automobilista 2, atau Project CARS 2, dan mobil serta sirkuit Anda akan muncul di sini.'],
  ])('%s: driving in any one of the games fills the empty list', (locale, sentence) => {
    const games = formatAlternatives(locale, telemetryGames);
    expect(lookupMessage(locale, 'drive.mostDrivenEmpty', { games })).toBe(sentence);
  });
});

// Words a reviewer found to mislead, kept out of the catalogues.
const misreadings: [string, string, RegExp, string][] = [
  ['id', '*', /\bsim\b/i, '"sim" reads as the driving licence; a game is a "game simulasi"'],
  ['zh', 'drive.vsPrevious', /^前/, '"前 7 天" reads as the past 7 days, the period of the tile itself'],
];

describe.each(misreadings)('the %s catalogue', (locale, only, fault, why) => {
  it(`avoids ${why}`, () => {
    const catalogue = catalogues[locale];
    for (const key of only === '*' ? expectedKeys : [only]) {
      expect(catalogue[key as keyof typeof catalogue], key).not.toMatch(fault);
    }
  });
});
