import { describe, expect, it } from 'vitest';
import { FLOOR_DEPTH, floorDrawing } from './StageFloor';

describe('the stage floor drawn in perspective', () => {
  it.each([850, 727])('tilts back inside its box at a width of %i px', (width) => {
    const { strips, fade, band } = floorDrawing(width);
    const columns = strips.filter(([a, b]) => Math.abs(b[0] - a[0]) < 2);
    const rows = strips.filter(([a, b]) => Math.abs(b[0] - a[0]) >= 2);
    // 35 px squares over 84 % of the width, five rows over the depth.
    expect(columns).toHaveLength(Math.floor((width * 0.84 - 1) / 35) + 1);
    expect(rows).toHaveLength(5);

    // Every corner stays within the box's height; the floor is a band in it, not two lines.
    const heights = strips.flat().map(([, y]) => y);
    expect(Math.min(...heights)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...heights)).toBeLessThanOrEqual(FLOOR_DEPTH);
    expect(band[1] - band[0]).toBeGreaterThan(60);

    // Far rows are narrower and closer together than near ones: the grid recedes towards the top.
    const widths = rows.map(([a, b]) => b[0] - a[0]);
    const tops = rows.map(([a]) => a[1]);
    for (let i = 1; i < rows.length; i++) expect(widths[i]).toBeGreaterThan(widths[i - 1]);
    for (let i = 2; i < rows.length; i++) expect(tops[i] - tops[i - 1]).toBeGreaterThan(tops[i - 1] - tops[i - 2]);
    // The middle column stands upright; the outer ones lean in towards the top.
    const [left, right] = [columns[0], columns[columns.length - 1]];
    expect(left[0][0]).toBeGreaterThan(left[3][0]);
    expect(right[0][0]).toBeLessThan(right[3][0]);

    // Faded out at the back and the front, full in between.
    expect(fade[0]).toEqual({ offset: 0, opacity: 0 });
    expect(fade[fade.length - 1]).toEqual({ offset: 1, opacity: 0 });
    expect(Math.max(...fade.map((stop) => stop.opacity))).toBe(1);
  });
});
