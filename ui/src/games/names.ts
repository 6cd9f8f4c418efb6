// Telemetry reports cars, tracks and layouts by id-like folder names; these turn them into display texts.
import type { GameDetails } from '../bridge';

export type { GameDetails };

/** The display record the tracker keeps of one answer. */
export interface DetailsView {
  car: string | null;
  track: string | null;
  driving: boolean;
}

const CLASS_TOKENS = new Set([
  'gt', 'gt1', 'gt2', 'gt3', 'gt4', 'gte', 'gtd', 'gtr', 'gts',
  'lmp1', 'lmp2', 'lmp3', 'lmh', 'lmdh', 'tcr', 'dtm', 'amg', 'bmw', 'amr', 'rs', 'rsr',
  'f1', 'f2', 'f3', 'ii', 'iii', 'iv', 'gp', 'usa', 'uk',
]);

export function prettifyName(text: string): string {
  if (!/^[A-Za-z0-9_]+$/.test(text)) return text;
  if (!text.includes('_') && !/^[a-z]/.test(text)) return text;
  return text
    .replace(/^ks_/i, '')
    .split('_')
    .filter((piece) => piece !== '')
    .map((piece) => (CLASS_TOKENS.has(piece.toLowerCase()) ? piece.toUpperCase() : piece[0].toUpperCase() + piece.slice(1)))
    .join(' ');
}

/** The prettified name, or null when there is none or nothing readable is left of it. */
function displayName(raw: string | null | undefined): string | null {
  if (!raw) return null;
  const pretty = prettifyName(raw);
  return pretty === '' ? null : pretty;
}

export function detailsView(details: GameDetails | null): DetailsView {
  if (details === null) return { car: null, track: null, driving: false };
  const layout = displayName(details.layout ? details.layout.replace(/^layout_/i, '') : null);
  const track = displayName(details.track);
  const combined =
    track !== null && layout !== null && track.toLowerCase() !== layout.toLowerCase() ? `${track} · ${layout}` : track;
  return { car: displayName(details.car), track: combined, driving: details.driving };
}
