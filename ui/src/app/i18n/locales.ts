// Which language the page speaks, and how a text is found in its catalogue.
import { catalogues, type MessageKey } from './catalogues';

export const supportedLocales = ['en', 'es', 'fr', 'zh', 'id'] as const;
export type Locale = (typeof supportedLocales)[number];

/** Each language's name as its speakers write it, whatever the page's language. */
export const localeNames: Readonly<Record<Locale, string>> = {
  en: 'English',
  es: 'Español',
  fr: 'Français',
  zh: '中文',
  id: 'Bahasa Indonesia',
};

export const LOCALE_STORAGE_KEY = 'quorvel:locale:v1';

export type MessageValues = Readonly<Record<string, string | number | boolean>>;

export function isSupportedLocale(code: unknown): code is Locale {
  return typeof code === 'string' && (supportedLocales as readonly string[]).includes(code);
}

function readStoredLocale(): string | null {
  try {
    return globalThis.localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Stores the choice as the bare code; a failed write leaves the choice for this run only. */
export function storeLocale(code: string): void {
  try {
    globalThis.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // Storage is unavailable or full.
  }
}

/** The stored choice when it names one of ours, else the first preferred language we speak, else English. */
export function detectLocale(): Locale {
  const stored = readStoredLocale();
  if (isSupportedLocale(stored)) return stored;
  const preferred = globalThis.navigator?.languages ?? [];
  for (const entry of preferred) {
    const primary = entry.toLowerCase().split('-', 1)[0];
    if (isSupportedLocale(primary)) return primary;
  }
  return 'en';
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** The locale's text for a key (English when it has none), with the given values put in place in one pass. */
export function lookupMessage(locale: string, key: MessageKey, values?: MessageValues): string {
  const own = Object.hasOwn(catalogues, locale) ? catalogues[locale] : undefined;
  const text = own && Object.hasOwn(own, key) ? own[key] : Object.hasOwn(catalogues.en, key) ? catalogues.en[key] : key;
  if (values === undefined) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : placeholder,
  );
}
