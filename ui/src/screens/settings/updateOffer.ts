// Which release the update dialog offers, and how the offer's dates read. Pure.
import type { ReleaseManifest, UpdateStatus } from '../../app/updateCheck';

export type Offer = Extract<UpdateStatus, { kind: 'available' }>;

/** An available release that is neither skipped nor dismissed in this run; else null. */
export function dialogOffer(status: UpdateStatus, dismissed: string | null): Offer | null {
  if (status.kind !== 'available' || status.ignored) return null;
  return status.manifest.version === dismissed ? null : status;
}

/** The manifest's publication date as a short local date; null when it is absent or not a date. */
export function publishedDate(manifest: ReleaseManifest, locale: string): string | null {
  const value = manifest.publishedAt;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const time = Date.parse(value);
  if (Number.isNaN(time)) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'short' }).format(time);
}

/** The release notes when they are text with something in it. */
export function releaseNotes(manifest: ReleaseManifest): string | null {
  return typeof manifest.notes === 'string' && manifest.notes.trim() !== '' ? manifest.notes : null;
}
