// What only the window's own pixels show, read from screenshots (./png.mjs) in the boxes the page reports:
// the garage floor's grid and the update dialog's blurred backdrop. Each check answers a list of faults,
// empty when all is well.
import { brightness } from "./png.mjs";

const clip = (box, image) => ({
  left: Math.max(0, Math.ceil(box.left)),
  top: Math.max(0, Math.ceil(box.top)),
  right: Math.min(image.width, Math.floor(box.right)),
  bottom: Math.min(image.height, Math.floor(box.bottom)),
});

/** Where lines cross a run of brightness values: points standing out of their neighbourhood's median. */
function linesIn(values, { reach = 6, rise = 3 } = {}) {
  const found = [];
  for (let i = 0; i < values.length; i++) {
    const around = values.slice(Math.max(0, i - reach), i + reach + 1).sort((a, b) => a - b);
    const lit = values[i] - around[Math.floor(around.length / 2)] >= rise;
    if (lit && (found.length === 0 || i - found.at(-1) > 2)) found.push(i);
  }
  return found;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The garage floor is a grid of squares tilted back in perspective: across the band, rows crossing lines; and
// along each row, the receding lines, closer together the further back the row (flattened, they are evenly
// spaced all the way up). The device picture stands in the middle of the band, so the lines are read at its
// two sides.
const MIN_GRID_ROWS = 10;
const CONVERGENCE = 0.9;
export function floorFaults(image, boxes) {
  if (!boxes.floor || !boxes.stage) return ["the garage floor is not on the page"];
  const band = clip({ ...boxes.floor, top: Math.max(boxes.floor.top, boxes.stage.top), bottom: Math.min(boxes.floor.bottom, boxes.stage.bottom) }, image);
  const width = band.right - band.left;
  const sides = [
    [band.left + Math.round(width * 0.04), band.left + Math.round(width * 0.22)],
    [band.right - Math.round(width * 0.22), band.right - Math.round(width * 0.04)],
  ];
  const rowBrightness = [];
  const spacings = [];
  for (let y = band.top; y < band.bottom; y++) {
    let sum = 0;
    let count = 0;
    const gaps = [];
    for (const [from, to] of sides) {
      const values = [];
      for (let x = from; x < to; x++) values.push(brightness(image, x, y));
      sum += values.reduce((a, b) => a + b, 0);
      count += values.length;
      const lines = linesIn(values);
      for (let i = 1; i < lines.length; i++) gaps.push(lines[i] - lines[i - 1]);
    }
    rowBrightness.push(sum / count);
    if (gaps.length >= 3) spacings.push(median(gaps));
  }
  const crossing = linesIn(rowBrightness, { rise: 1.5 }).length;
  if (spacings.length < MIN_GRID_ROWS || crossing < 2) {
    return [`the garage floor shows no grid (${crossing} line(s) across, receding lines in ${spacings.length} rows of ${band.bottom - band.top})`];
  }
  const quarter = Math.ceil(spacings.length / 4);
  const far = median(spacings.slice(0, quarter));
  const near = median(spacings.slice(-quarter));
  return far < near * CONVERGENCE
    ? []
    : [`the garage floor is flat: its lines stand ${far} px apart at the back and ${near} px at the front`];
}

/** Local contrast of a region relative to its spread: dimming leaves it, blurring lowers it. */
export function sharpness(image, box) {
  const { left, top, right, bottom } = clip(box, image);
  let steps = 0;
  let sum = 0;
  let count = 0;
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < right - 1; x++) {
      steps += Math.abs(brightness(image, x + 1, y) - brightness(image, x, y));
      sum += brightness(image, x, y);
      count++;
    }
  }
  const mean = sum / count;
  let spread = 0;
  for (let y = top; y < bottom; y++) for (let x = left; x < right - 1; x++) spread += Math.abs(brightness(image, x, y) - mean);
  return spread === 0 ? 0 : steps / spread;
}

/** The mean brightness of each whole square of `size` px in a region, row by row. */
function squareMeans(image, box, size) {
  const { left, top, right, bottom } = clip(box, image);
  const means = [];
  for (let y = top; y + size <= bottom; y += size) {
    for (let x = left; x + size <= right; x += size) {
      let sum = 0;
      for (let dy = 0; dy < size; dy++) for (let dx = 0; dx < size; dx++) sum += brightness(image, x + dx, y + dy);
      means.push(sum / (size * size));
    }
  }
  return means;
}

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
const deviation = (values) => Math.sqrt(mean(values.map((v) => (v - mean(values)) ** 2)));

/** How closely two runs of values rise and fall together (Pearson's r); 0 when either is flat. */
function correlation(a, b) {
  const [ma, mb] = [mean(a), mean(b)];
  let both = 0;
  let onlyA = 0;
  let onlyB = 0;
  for (let i = 0; i < a.length; i++) {
    both += (a[i] - ma) * (b[i] - mb);
    onlyA += (a[i] - ma) ** 2;
    onlyB += (b[i] - mb) ** 2;
  }
  return onlyA === 0 || onlyB === 0 ? 0 : both / Math.sqrt(onlyA * onlyB);
}

// The dialog's backdrop dims and blurs what stands behind it: the rail's icons and texts lose their sharp
// edges, yet the rail still shows through, its light and dark places where they were and with a fair share
// of their contrast (the window keeps about a fifth). Compared in squares larger than the blur, where
// blurring leaves the pattern and only a cover hides it.
const BLUR_SHARPNESS_RATIO = 0.7;
const SQUARE = 16;
const MIN_PATTERN_MATCH = 0.8;
const MIN_CONTRAST_SHOWN = 0.1;
export function backdropFaults(open, closed, boxes) {
  if (!boxes.rail) return ["the rail is not on the page"];
  const before = sharpness(closed, boxes.rail);
  if (before === 0) return ["the rail shows nothing to compare under the backdrop"];
  const faults = [];
  const [under, bare] = [squareMeans(open, boxes.rail, SQUARE), squareMeans(closed, boxes.rail, SQUARE)];
  const match = correlation(under, bare);
  const contrast = deviation(under) / deviation(bare);
  if (match < MIN_PATTERN_MATCH || contrast < MIN_CONTRAST_SHOWN) {
    faults.push(
      `the page does not show through the update dialog's backdrop (its pattern matches by ${match.toFixed(2)}, ` +
        `${Math.round(contrast * 100)}% of its contrast shows)`,
    );
  }
  const after = sharpness(open, boxes.rail);
  if (after >= before * BLUR_SHARPNESS_RATIO) {
    faults.push(`the update dialog's backdrop leaves the page sharp (edge contrast ${after.toFixed(2)} against ${before.toFixed(2)} without it)`);
  }
  return faults;
}
