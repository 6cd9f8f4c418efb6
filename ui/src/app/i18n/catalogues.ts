// The message catalogues, each assembled from its page texts and its shell texts.
import * as en from './en';
import * as es from './es';
import * as fr from './fr';
import * as id from './id';
import * as zh from './zh';

export type PageKey = keyof typeof en.page;
export type ShellKey = keyof typeof en.shell;
export type MessageKey = PageKey | ShellKey;

/** One language's texts, split the way the catalogue files keep them. */
export interface CatalogueParts {
  page: Record<PageKey, string>;
  shell: Record<ShellKey, string>;
}

export type Catalogue = Record<MessageKey, string>;

function assemble(parts: CatalogueParts): Catalogue {
  return { ...parts.page, ...parts.shell };
}

export const catalogueParts: Record<string, CatalogueParts> = { en, es, fr, zh, id };

export const catalogues: Record<string, Catalogue> = Object.fromEntries(
  Object.entries(catalogueParts).map(([code, parts]) => [code, assemble(parts)]),
);
