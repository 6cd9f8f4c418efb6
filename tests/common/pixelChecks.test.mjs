// The backdrop check on made-up screenshots of the rail: it passes only where the page shows through the
// dialog's backdrop, dimmed and blurred; a sharp page, a cover that hides it and a blank shot each fail.
import { test } from "node:test";
import assert from "node:assert/strict";
import { backdropFaults } from "./pixelChecks.mjs";

const WIDTH = 80;
const HEIGHT = 480;
const RAIL = { left: 0, top: 0, right: WIDTH, bottom: HEIGHT };

/** A grey RGB image with the brightness shade(x, y) at each pixel. */
function picture(shade) {
  const data = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) for (let x = 0; x < WIDTH; x++) data.fill(Math.round(shade(x, y)), (y * WIDTH + x) * 3, (y * WIDTH + x + 1) * 3);
  return { width: WIDTH, height: HEIGHT, channels: 3, data };
}

// A rail of icons: light squares and a thin label under each, every 64 px down a dark column.
const icons = (offset) => (x, y) => {
  const [row, within] = [Math.floor((y + offset) / 64), (y + offset) % 64];
  const left = 22 + (row % 3) * 4;
  if (within >= 8 && within < 34 && x >= left && x < left + 26) return 170;
  if (within >= 42 && within < 46 && x >= 14 && x < 66 && x % 3 !== 0) return 130;
  return 22;
};
const rail = picture(icons(0));

/** What the backdrop does: the page blurred (two box passes of `radius`), then dimmed under its tint. */
function underBackdrop(image, { radius = 5, dim = 0.24, tint = 4 } = {}) {
  let values = Float64Array.from({ length: WIDTH * HEIGHT }, (_, i) => image.data[i * 3]);
  for (let pass = 0; pass < 4; pass++) {
    const horizontal = pass % 2 === 0;
    const next = new Float64Array(values.length);
    for (let y = 0; y < HEIGHT; y++) {
      for (let x = 0; x < WIDTH; x++) {
        let sum = 0;
        for (let d = -radius; d <= radius; d++) {
          const [sx, sy] = horizontal ? [Math.min(WIDTH - 1, Math.max(0, x + d)), y] : [x, Math.min(HEIGHT - 1, Math.max(0, y + d))];
          sum += values[sy * WIDTH + sx];
        }
        next[y * WIDTH + x] = sum / (2 * radius + 1);
      }
    }
    values = next;
  }
  return picture((x, y) => tint + dim * values[y * WIDTH + x]);
}

test("the backdrop check passes only where the page shows through, blurred", () => {
  const cases = [
    ["the page dimmed and blurred", underBackdrop(rail), rail, []],
    ["the page dimmed, not blurred", underBackdrop(rail, { radius: 0 }), rail, [/leaves the page sharp/]],
    ["an opaque backdrop", picture(() => 9), rail, [/does not show through/]],
    ["a backdrop that all but hides the page", underBackdrop(rail, { dim: 0.02 }), rail, [/does not show through.*, 2% of its contrast/]],
    ["a black screenshot under the dialog", picture(() => 0), rail, [/does not show through/]],
    ["another page under the backdrop", underBackdrop(picture(icons(32))), rail, [/does not show through/]],
    ["a blank screenshot without the dialog", underBackdrop(rail), picture(() => 0), [/shows nothing to compare/]],
  ];
  for (const [what, open, closed, wanted] of cases) {
    const faults = backdropFaults(open, closed, { rail: RAIL });
    assert.equal(faults.length, wanted.length, `${what}: ${JSON.stringify(faults)}`);
    wanted.forEach((pattern, i) => assert.match(faults[i], pattern, what));
  }
  assert.deepEqual(backdropFaults(rail, rail, { rail: null }), ["the rail is not on the page"]);
});
