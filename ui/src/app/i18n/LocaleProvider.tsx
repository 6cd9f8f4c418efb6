import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { MessageKey } from './catalogues';
import { detectLocale, lookupMessage, storeLocale, type Locale, type MessageValues } from './locales';

export interface Translation {
  locale: Locale;
  setLocale: (code: Locale) => void;
  t: (key: MessageKey, values?: MessageValues) => string;
}

const TranslationContext = createContext<Translation | null>(null);

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale>(detectLocale);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const value = useMemo<Translation>(
    () => ({
      locale,
      setLocale: (code) => {
        storeLocale(code);
        setLocaleState(code);
      },
      t: (key, values) => lookupMessage(locale, key, values),
    }),
    [locale],
  );

  return <TranslationContext.Provider value={value}>{children}</TranslationContext.Provider>;
}

export function useTranslation(): Translation {
  const value = useContext(TranslationContext);
  if (value === null) throw new Error('useTranslation must be used inside a LocaleProvider');
  return value;
}
