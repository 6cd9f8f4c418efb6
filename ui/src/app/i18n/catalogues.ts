// The message catalogues, each assembled from its page texts and its shell texts.
import * as en from './en';

export type PageKey = keyof typeof en.page;
export type ShellKey = keyof typeof en.shell;
export type MessageKey = PageKey | ShellKey;

/** One language's texts, split the way the catalogue files keep them. */
export interface CatalogueParts {
  page: Record<PageKey, string>;
  shell: Record<ShellKey, string>;
}

export type Catalogue = Record<MessageKey, string>;

export function assemble(parts: CatalogueParts): Catalogue {
  return { ...parts.page, ...parts.shell };
}

export const catalogueParts: Record<string, CatalogueParts> = { en };

export const catalogues: Record<string, Catalogue> = { en: assemble(en) };
