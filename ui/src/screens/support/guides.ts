// The short guides of the help page and their search.
import type { MessageKey } from '../../app/i18n';

export const guideKeys = ['connect', 'modes', 'handbrake', 'firmware', 'twoGears'] as const;
export type GuideKey = (typeof guideKeys)[number];

export interface Guide {
  key: GuideKey;
  title: string;
  text: string;
}

export function guidesIn(t: (key: MessageKey) => string): Guide[] {
  return guideKeys.map((key) => ({
    key,
    title: t(`guide.${key}Title` as MessageKey),
    text: t(`guide.${key}Text` as MessageKey),
  }));
}

/** Guides whose title and text, run together, contain the trimmed search in any letter case. */
export function searchGuides(guides: readonly Guide[], search: string): Guide[] {
  const wanted = search.trim().toLowerCase();
  return guides.filter((guide) => (guide.title + guide.text).toLowerCase().includes(wanted));
}
