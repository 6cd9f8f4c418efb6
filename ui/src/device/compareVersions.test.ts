import { describe, expect, it } from 'vitest';
import { compareVersions } from './compareVersions';

describe('compareVersions', () => {
  it.each<[string, string, number]>([
    ['0.6', '0.10', -1],
    ['0.10', '0.5', 1],
    ['0.5', '0.5', 0],
    ['0.4', '0.5', -1],
    ['1', '1.0', 0],
    ['1.0', '1.0.0', 0],
    ['1.0.1', '1', 1],
    ['0.6-beta', '0.6', 0],
    ['', '0', 0],
    ['', '0.1', -1],
    ['abc', '0.5', -1],
    [' 2.1', '2.1', 0],
    ['-1', '0', -1],
    ['+3', '3', 0],
    ['v2', '0', 0],
    ['10.0', '9.99', 1],
    ['0.99999999999', '0.1', 1],
  ])('%j against %j', (a, b, sign) => {
    expect(compareVersions(a, b)).toBe(sign);
    expect(compareVersions(b, a)).toBe(-sign || 0);
  });
});
