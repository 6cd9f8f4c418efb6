// The screenshot reader: every row filter decoded, and a file that is cut short or does not add up refused
// rather than read as black.
import { test } from "node:test";
import assert from "node:assert/strict";
import { deflateSync } from "node:zlib";
import { decodePng, encodePng, pngChunk as chunk } from "./png.mjs";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const predictors = [
  () => 0,
  (left) => left,
  (left, up) => up,
  (left, up) => (left + up) >> 1,
  (left, up, upLeft) => {
    const p = left + up - upLeft;
    const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
    return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
  },
];

/** The rows of an image filtered as a PNG encoder does, row y with filter y % 5. */
function filtered({ width, height, channels, data }) {
  const stride = width * channels;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    const filter = y % predictors.length;
    raw[y * (stride + 1)] = filter;
    for (let x = 0; x < stride; x++) {
      const at = y * stride + x;
      const left = x >= channels ? data[at - channels] : 0;
      const up = y > 0 ? data[at - stride] : 0;
      const upLeft = y > 0 && x >= channels ? data[at - stride - channels] : 0;
      raw[y * (stride + 1) + 1 + x] = (data[at] - predictors[filter](left, up, upLeft)) & 0xff;
    }
  }
  return raw;
}

function header({ width, height, channels }, { depth = 8 } = {}) {
  const body = Buffer.alloc(13);
  body.writeUInt32BE(width, 0);
  body.writeUInt32BE(height, 4);
  body[8] = depth;
  body[9] = channels === 4 ? 6 : 2;
  return chunk("IHDR", body);
}

/** A PNG of the image; the image data split over two IDAT chunks, as encoders do with large images. */
function encode(image, { raw = filtered(image), ...options } = {}) {
  const compressed = deflateSync(raw);
  const half = compressed.length >> 1;
  return Buffer.concat([
    SIGNATURE,
    header(image, options),
    chunk("IDAT", compressed.subarray(0, half)),
    chunk("IDAT", compressed.subarray(half)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** An image of varied pixels, the same every run. */
function image(width, height, channels) {
  const data = Buffer.alloc(width * height * channels);
  let seed = 7;
  for (let i = 0; i < data.length; i++) data[i] = seed = (seed * 73 + 41) % 251;
  return { width, height, channels, data };
}

test("every row filter decodes to the pixels, with and without alpha", () => {
  for (const channels of [3, 4]) {
    const picture = image(7, 10, channels);
    assert.deepEqual(decodePng(encode(picture)), picture);
  }
});

test("a written PNG reads back as the same pixels, with and without alpha", () => {
  for (const channels of [3, 4]) {
    const picture = image(9, 4, channels);
    assert.deepEqual(decodePng(encodePng(picture)), picture);
  }
});

test("a file cut short, a damaged one or image data of the wrong length is refused", () => {
  const picture = image(6, 5, 3);
  const good = encode(picture);
  const stride = 6 * 3 + 1;
  const iend = good.length - 12;
  const damaged = Buffer.from(good);
  damaged[SIGNATURE.length + 25 + 10] ^= 0x40; // a byte of the first IDAT's data
  const overlong = Buffer.from(good);
  overlong.writeUInt32BE(0x7fffffff, SIGNATURE.length + 25);
  const cases = [
    ["not a PNG", Buffer.from("GIF89a............"), /not a PNG/],
    ["cut inside the image data", good.subarray(0, iend - 20), /cut short/],
    ["cut before its end chunk", good.subarray(0, iend), /no IEND/],
    ["a chunk length past the end", overlong, /runs past the end/],
    ["a damaged chunk", damaged, /fails its CRC/],
    ["a row too few", encode(picture, { raw: filtered(picture).subarray(0, 4 * stride) }), /image data is 76 bytes where 6×5 needs 95/],
    ["a row too many", encode(picture, { raw: Buffer.concat([filtered(picture), Buffer.alloc(stride)]) }), /114 bytes where 6×5 needs 95/],
    ["half a row short", encode(picture, { raw: filtered(picture).subarray(0, 5 * stride - 9) }), /86 bytes/],
    ["16 bits a channel", encode(picture, { depth: 16 }), /unsupported PNG/],
    ["no image data", Buffer.concat([SIGNATURE, header(picture), chunk("IEND", Buffer.alloc(0))]), /no image data/],
    ["no header first", Buffer.concat([SIGNATURE, chunk("IEND", Buffer.alloc(0))]), /header/],
  ];
  for (const [what, png, error] of cases) assert.throws(() => decodePng(png), error, what);
});
