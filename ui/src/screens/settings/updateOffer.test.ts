import { describe, expect, it } from 'vitest';
import type { UpdateStatus } from '../../app/updateCheck';
import { dialogOffer, publishedDate, releaseNotes } from './updateOffer';

const manifest = { version: '0.4.0', url: 'https://example.test/download' };
const available = (fields: { mandatory?: boolean; ignored?: boolean } = {}): UpdateStatus => ({
  kind: 'available',
  manifest,
  mandatory: fields.mandatory ?? false,
  ignored: fields.ignored ?? false,
});

describe('the update dialog opens', () => {
  it.each<[string, UpdateStatus, string | null, boolean]>([
    ['for an available release', available(), null, true],
    ['for a mandatory release', available({ mandatory: true }), null, true],
    ['not for a skipped release', available({ ignored: true }), null, false],
    ['not for the release dismissed in this run', available(), '0.4.0', false],
    ['for a newer release than the dismissed one', available(), '0.3.9', true],
    ['even for a mandatory release once dismissed', available({ mandatory: true }), '0.4.0', false],
    ['not while checking', { kind: 'checking' }, null, false],
    ['not when current', { kind: 'current' }, null, false],
    ['not after a failed check', { kind: 'failed', reason: 'x' }, null, false],
    ['not when checks are off', { kind: 'unsupported', reason: 'x' }, null, false],
  ])('%s', (_name, status, dismissed, opens) => {
    expect(dialogOffer(status, dismissed) !== null).toBe(opens);
  });
});

describe('manifest extras', () => {
  it.each<[unknown, string | null]>([
    ['2026-03-01', new Intl.DateTimeFormat('en', { dateStyle: 'short' }).format(Date.parse('2026-03-01'))],
    ['2026-03-01T10:00:00Z', new Intl.DateTimeFormat('en', { dateStyle: 'short' }).format(Date.parse('2026-03-01T10:00:00Z'))],
    ['next Tuesday', null],
    ['', null],
    [1767225600000, null],
    [undefined, null],
  ])('publishedAt %j shows %j', (publishedAt, text) => {
    expect(publishedDate({ ...manifest, publishedAt: publishedAt as string }, 'en')).toBe(text);
  });

  it.each<[unknown, string | null]>([
    ['Faster start.\nFixes.', 'Faster start.\nFixes.'],
    ['   ', null],
    [['a', 'b'], null],
    [undefined, null],
  ])('notes %j show %j', (notes, text) => {
    expect(releaseNotes({ ...manifest, notes: notes as string })).toBe(text);
  });
});
