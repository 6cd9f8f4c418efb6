import { describe, expect, it } from 'vitest';
import { CurvePresets } from '../../../device/handbrakeModel';
import { curvePath, percentOf, rawFieldValue } from './handbrakeView';

describe('typed end values', () => {
  it.each<[string, number | null]>([
    ['5000', 4095],
    ['12.6', 13],
    ['12.5', 13],
    ['', 0],
    ['-3', 0],
    ['1985', 1985],
    ['abc', null],
  ])('%j reads as %j', (text, value) => {
    expect(rawFieldValue(text)).toBe(value);
  });
});

describe('plot and meter arithmetic', () => {
  it('writes the linear curve as one path with one decimal', () => {
    expect(curvePath(CurvePresets.linear)).toBe(
      'M26.0 164.0 L46.8 150.2 L67.6 136.4 L88.4 122.6 L109.2 108.8 L130.0 95.0 L150.8 81.2 L171.6 67.4 ' +
        'L192.4 53.6 L213.2 39.8 L234.0 26.0',
    );
  });

  it.each([
    [0, 0],
    [470, 47],
    [475, 48],
    [1000, 100],
  ])('percentOf(%i) is %i', (value, percent) => {
    expect(percentOf(value)).toBe(percent);
  });
});
