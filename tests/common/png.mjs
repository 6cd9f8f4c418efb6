// Reads the pixels of a screenshot: 8-bit RGB or RGBA PNGs without interlacing, which is what the
// engines' screenshots are. Anything else is refused rather than misread, and so is a file that is cut
// short or does not add up: a pixel check must never look at black rows that were never sent. Writes
// such a PNG of a picture taken otherwise (the X screen).
import { crc32, deflateSync, inflateSync } from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 2: 3, 6: 4 };

const paeth = (a, b, c) => {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

/** The chunks of a PNG file in order, each checked against its length and CRC, up to IEND. */
function chunksOf(png) {
  if (png.length < SIGNATURE.length || !png.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG");
  const chunks = [];
  for (let at = 8; ; ) {
    if (at + 12 > png.length) throw new Error(`PNG cut short at byte ${at}: no IEND`);
    const length = png.readUInt32BE(at);
    const end = at + 12 + length;
    if (end > png.length) throw new Error(`PNG cut short: a chunk of ${length} bytes at byte ${at} runs past the end`);
    const type = png.toString("latin1", at + 4, at + 8);
    if (crc32(png.subarray(at + 4, end - 4)) !== png.readUInt32BE(end - 4)) throw new Error(`PNG chunk ${type} at byte ${at} fails its CRC`);
    chunks.push({ type, body: png.subarray(at + 8, end - 4) });
    if (type === "IEND") return chunks;
    at = end;
  }
}

/** One chunk of a PNG file: its length, type, body and CRC. */
export function pngChunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, "latin1");
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

/** A PNG of { width, height, channels: 3 or 4, data }, every row unfiltered. */
export function encodePng({ width, height, channels, data }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = Number(Object.keys(CHANNELS).find((color) => CHANNELS[color] === channels));
  const stride = width * channels;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) data.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  return Buffer.concat([SIGNATURE, pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(raw)), pngChunk("IEND", Buffer.alloc(0))]);
}

/** The image as { width, height, channels, data } with the rows unfiltered, one byte a channel. */
export function decodePng(png) {
  const chunks = chunksOf(png);
  const ihdr = chunks[0]?.type === "IHDR" && chunks[0].body.length === 13 ? chunks[0].body : null;
  if (!ihdr) throw new Error("PNG does not start with its header");
  const header = { width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), depth: ihdr[8], color: ihdr[9], interlace: ihdr[12] };
  const channels = CHANNELS[header.color];
  if (header.depth !== 8 || !channels || header.interlace !== 0 || header.width === 0 || header.height === 0) {
    throw new Error(`unsupported PNG: ${JSON.stringify(header)}`);
  }
  const { width, height } = header;
  const compressed = chunks.filter((chunk) => chunk.type === "IDAT").map((chunk) => chunk.body);
  if (compressed.length === 0) throw new Error("PNG holds no image data");
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  if (raw.length !== height * (stride + 1)) {
    throw new Error(`PNG image data is ${raw.length} bytes where ${width}×${height} needs ${height * (stride + 1)}`);
  }
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? data[row + x - channels] : 0;
      const up = y > 0 ? data[row - stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? data[row - stride + x - channels] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      if (predicted === undefined) throw new Error(`unknown PNG filter ${filter} in row ${y}`);
      data[row + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { width, height, channels, data };
}

/** The brightness (0 … 255) of the pixel at x, y: the mean of its colour channels. */
export function brightness(image, x, y) {
  const at = (y * image.width + x) * image.channels;
  return (image.data[at] + image.data[at + 1] + image.data[at + 2]) / 3;
}
