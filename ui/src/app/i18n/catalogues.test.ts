import { describe, expect, it } from 'vitest';
import { catalogueParts, catalogues } from './catalogues';
import { keysByArea, namingTheProduct, placeholdersByKey, sameInEveryLanguage } from './catalogueRules.fixture';
import { supportedLocales } from './locales';
import { supportAddress } from '../buildSettings';

const SHELL_AREAS = new Set(['nav', 'title', 'top', 'footer', 'update', 'language', 'autostart', 'analytics']);
const expectedKeys = Object.entries(keysByArea).flatMap(([area, names]) => names.map((name) => `${area}.${name}`));
const expectedShell = expectedKeys.filter((key) => SHELL_AREAS.has(key.split('.')[0]));
const expectedPage = expectedKeys.filter((key) => !SHELL_AREAS.has(key.split('.')[0]));

function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]))].sort();
}

const english = catalogues.en;

describe('the key list', () => {
  it('has 317 keys: 272 page texts and 45 shell texts', () => {
    expect(new Set(expectedKeys).size).toBe(317);
    expect(expectedPage).toHaveLength(272);
    expect(expectedShell).toHaveLength(45);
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

  it('shares the sixteen common texts with English and translates every other one', () => {
    for (const key of expectedKeys) {
      const own = catalogue[key as keyof typeof catalogue];
      const reference = english[key as keyof typeof english];
      if (sameInEveryLanguage.includes(key)) expect(own, key).toBe(reference);
      else if (locale !== 'en') expect(own, key).not.toBe(reference);
    }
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
