import { describe, expect, it } from 'vitest';
import { lookupMessage, type MessageKey } from '../../app/i18n';
import { guideKeys, guidesIn, searchGuides } from './guides';

const english = guidesIn((key: MessageKey) => lookupMessage('en', key));

describe('guide search', () => {
  it.each([
    ['', guideKeys],
    ['   ', guideKeys],
    ['calib', ['handbrake']],
    ['  CALIB  ', ['handbrake']],
    ['firmware', ['firmware']],
    ['Sequential', ['modes']],
    // Title and text are run together without a separator.
    ['sequentialnormal is', ['modes']],
    ['sequential normal is', []],
    ['usb', ['connect', 'firmware']],
    ['quorvel support', ['twoGears']],
    ['warp drive', []],
  ])('%j shows %j', (search, keys) => {
    expect(searchGuides(english, search).map((guide) => guide.key)).toEqual(keys);
  });

  it('searches the texts of the language shown', () => {
    const french = guidesIn((key: MessageKey) => lookupMessage('fr', key));
    expect(french.map((guide) => guide.title)).not.toEqual(english.map((guide) => guide.title));
    expect(searchGuides(french, french[2].title.slice(0, 6))).toContain(french[2]);
  });
});
