export { LocaleProvider, useTranslation, type Translation } from './LocaleProvider';
export {
  detectLocale,
  isSupportedLocale,
  localeNames,
  lookupMessage,
  supportedLocales,
  LOCALE_STORAGE_KEY,
  type Locale,
  type MessageValues,
} from './locales';
export type { MessageKey } from './catalogues';
export { formatAlternatives, formatList, formatPercent, joinSentences } from './formats';
