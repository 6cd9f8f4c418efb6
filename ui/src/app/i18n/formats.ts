// Numbers, lists and sentences that the screens put together, written the way the UI language writes them.

/** A whole percentage: "8%" in English, "8 %" in French (a narrow no-break space). */
export function formatPercent(locale: string, percent: number): string {
  return new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }).format(percent / 100);
}

/** Items side by side without a closing "and": "A, B, C" in English, "A、B、C" in Chinese. */
export function formatList(locale: string, items: readonly string[]): string {
  return new Intl.ListFormat(locale, { type: 'conjunction', style: 'narrow' }).format(items);
}

/** Sentences one after another; Chinese sets them without a space. */
export function joinSentences(locale: string, ...sentences: string[]): string {
  return sentences.join(locale === 'zh' ? '' : ' ');
}
