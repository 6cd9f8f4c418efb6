// Pure arithmetic of the handbrake tabs: percentages, the end fields' input, and the curve plot.
import { SENSOR_MAX } from '../../../device/handbrakeModel';

/** An output of 0 … 1000 as a whole percentage, halves rounded up. */
export function percentOf(value: number): number {
  return Math.round((value / 1000) * 100);
}

/** A typed end value: rounded and held to the sensor's range; null when the text is no finite number. */
export function rawFieldValue(text: string): number | null {
  const value = text.trim() === '' ? 0 : Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(SENSOR_MAX, Math.max(0, Math.round(value)));
}

export const PLOT = { width: 260, height: 190, margin: 26 } as const;
const INNER_W = PLOT.width - 2 * PLOT.margin;
const INNER_H = PLOT.height - 2 * PLOT.margin;

export const plotX = (index: number) => PLOT.margin + (index / 10) * INNER_W;
export const plotY = (percent: number) => PLOT.height - PLOT.margin - (percent / 100) * INNER_H;

/** The curve as one path: "M" for the first point, "L" for the others, one decimal each. */
export function curvePath(curve: readonly number[]): string {
  return curve
    .map((point, i) => `${i === 0 ? 'M' : 'L'}${plotX(i).toFixed(1)} ${plotY(point).toFixed(1)}`)
    .join(' ');
}
