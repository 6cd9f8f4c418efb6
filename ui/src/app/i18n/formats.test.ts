import { describe, expect, it } from 'vitest';
import { formatAlternatives, formatList, formatPercent, joinSentences } from './formats';

const games = ['Assetto Corsa', 'Automobilista 2', 'F1 24'];

// English keeps the texts as they always read; the others follow their own typesetting (the platform's
// data chooses between a no-break and a narrow no-break space before the percent sign).
// Alternatives close with the language's "or"; Chinese keeps its space between Han and Latin letters.
describe.each([
  ['en', /^8%$/, 'Assetto Corsa, Automobilista 2, F1 24', 'Assetto Corsa, Automobilista 2, or F1 24', 'One. Two.'],
  ['es', /^8[\u00a0\u202f]%$/, 'Assetto Corsa, Automobilista 2 y F1 24', 'Assetto Corsa, Automobilista 2 o F1 24', 'One. Two.'],
  ['fr', /^8[\u00a0\u202f]%$/, 'Assetto Corsa, Automobilista 2, F1 24', 'Assetto Corsa, Automobilista 2 ou F1 24', 'One. Two.'],
  ['zh', /^8%$/, 'Assetto Corsa、Automobilista 2、F1 24', 'Assetto Corsa、Automobilista 2 或 F1 24', 'One.Two.'],
  ['id', /^8%$/, 'Assetto Corsa, Automobilista 2, F1 24', 'Assetto Corsa, Automobilista 2, atau F1 24', 'One. Two.'],
])('in %s', (locale, percent, list, alternatives, sentences) => {
  it('writes a percentage, a list, alternatives and two sentences', () => {
    expect(formatPercent(locale, 8)).toMatch(percent);
    expect(formatList(locale, games)).toBe(list);
    expect(formatAlternatives(locale, games)).toBe(alternatives);
    expect(joinSentences(locale, 'One.', 'Two.')).toBe(sentences);
  });
});

it('writes one alternative alone and two with a single "or"', () => {
  expect(formatAlternatives('es', ['F1 24'])).toBe('F1 24');
  expect(formatAlternatives('fr', ['F1 24', 'iRacing'])).toBe('F1 24 ou iRacing');
});

it('writes a whole percentage from 0 to 100 without decimals', () => {
  expect([0, 29, 100].map((value) => formatPercent('en', value))).toEqual(['0%', '29%', '100%']);
});
