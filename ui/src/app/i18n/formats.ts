// Numbers, lists and sentences that the screens put together, written the way the UI language writes them.

/** A whole percentage: "8%" in English, "8 %" in French (a narrow no-break space). */
export function formatPercent(locale: string, percent: number): string {
  return new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }).format(percent / 100);
}

/** Items side by side without a closing "and": "A, B, C" in English, "A、B、C" in Chinese. */
export function formatList(locale: string, items: readonly string[]): string {
  return new Intl.ListFormat(locale, { type: 'conjunction', style: 'narrow' }).format(items);
}

// Chinese sets a space between Han characters and Latin letters or digits, as its catalogue does.
const HAN_THEN_LATIN = /(\p{Script=Han})(?=[A-Za-z0-9])/gu;
const LATIN_THEN_HAN = /([A-Za-z0-9])(?=\p{Script=Han})/gu;

/** Items of which any one will do: "A, B, or C" in English, "A, B o C" in Spanish, "A、B 或 C" in Chinese. */
export function formatAlternatives(locale: string, items: readonly string[]): string {
  const list = new Intl.ListFormat(locale, { type: 'disjunction' }).format(items);
  return locale === 'zh' ? list.replace(HAN_THEN_LATIN, '$1 ').replace(LATIN_THEN_HAN, '$1 ') : list;
}

/** Sentences one after another; Chinese sets them without a space. */
export function joinSentences(locale: string, ...sentences: string[]): string {
  return sentences.join(locale === 'zh' ? '' : ' ');
}
