// The stage's floor: a grid of 35 px squares tilted back, fading at the back and the front. The window
// draws without composited layers, which flattens 3D transforms, so the perspective is worked out here
// and the grid drawn flat.
import { memo } from 'react';
import { useWidth } from '../common/useWidth';

const SQUARE = 35;
const LINE = 1;
/** Depth of the grid before it is tilted, and how high its box stands. */
export const FLOOR_DEPTH = 150;
/** The grid covers this share of the box's width, centred. */
const SHARE = 0.84;
const PERSPECTIVE = 300;
const TILT = (58 * Math.PI) / 180;
/** The fade along the depth: opacity at points of the grid's depth (0 at the back, 1 at the front). */
const FADE: readonly [number, number][] = [
  [0, 0],
  [0.35, 1],
  [0.6, 1],
  [1, 0],
];
const FADE_STEPS = 24;

type Point = readonly [number, number];

export interface FloorDrawing {
  /** Each grid line as the four corners of its strip, seen in perspective. */
  strips: Point[][];
  /** Where the fade's stops fall on the box's height, with their opacity. */
  fade: { offset: number; opacity: number }[];
  /** The band of the box's height the floor covers (top and bottom). */
  band: [number, number];
}

function fadeAt(depth: number): number {
  for (let i = 1; i < FADE.length; i++) {
    const [from, a] = FADE[i - 1];
    const [to, b] = FADE[i];
    if (depth <= to) return a + ((b - a) * (depth - from)) / (to - from);
  }
  return 0;
}

/** The floor for a box `width` px wide and FLOOR_DEPTH high: the grid turned about its middle line. */
export function floorDrawing(width: number): FloorDrawing {
  const gridWidth = width * SHARE;
  const middle = FLOOR_DEPTH / 2;
  // A point of the flat grid, seen after the tilt from PERSPECTIVE px in front of the box.
  const project = (x: number, y: number): Point => {
    const v = y - middle;
    const scale = PERSPECTIVE / (PERSPECTIVE - v * Math.sin(TILT));
    return [width / 2 + (x - gridWidth / 2) * scale, middle + v * Math.cos(TILT) * scale];
  };
  const strip = (x0: number, y0: number, x1: number, y1: number): Point[] => [
    project(x0, y0),
    project(x1, y0),
    project(x1, y1),
    project(x0, y1),
  ];
  const strips: Point[][] = [];
  for (let x = 0; x + LINE <= gridWidth; x += SQUARE) strips.push(strip(x, 0, x + LINE, FLOOR_DEPTH));
  for (let y = 0; y + LINE <= FLOOR_DEPTH; y += SQUARE) strips.push(strip(0, y, gridWidth, y + LINE));
  const top = project(0, 0)[1];
  const bottom = project(0, FLOOR_DEPTH)[1];
  const fade = Array.from({ length: FADE_STEPS + 1 }, (_, i) => {
    const depth = i / FADE_STEPS;
    return { offset: (project(0, depth * FLOOR_DEPTH)[1] - top) / (bottom - top), opacity: fadeAt(depth) };
  });
  return { strips, fade, band: [top, bottom] };
}

const round = (value: number) => Math.round(value * 10) / 10;

// The garage renders with every live reading; the floor only when its width changes.
export const StageFloor = memo(function StageFloor() {
  const [box, width] = useWidth<SVGSVGElement>();
  const { strips, fade, band } = floorDrawing(width);
  return (
    <svg className="stage-floor" ref={box} aria-hidden="true">
      <defs>
        <linearGradient id="stage-floor-fade" gradientUnits="userSpaceOnUse" x1="0" y1={band[0]} x2="0" y2={band[1]}>
          {fade.map(({ offset, opacity }) => (
            <stop key={offset} offset={offset} stopColor="#fff" stopOpacity={round(opacity * 0.06 * 1000) / 1000} />
          ))}
        </linearGradient>
      </defs>
      {width > 0 && (
        <path
          fill="url(#stage-floor-fade)"
          d={strips.map((corners) => `M${corners.map(([x, y]) => `${round(x)} ${round(y)}`).join(' L')}Z`).join('')}
        />
      )}
    </svg>
  );
});
