// The journey's X display as a user meets it: the windows on it, real key presses (XTest, through
// xdotool) and a picture of the whole screen, windows of the app's own beside the page included (xwd).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

async function output(program, args) {
  return (await run(program, args, { encoding: "buffer", maxBuffer: 64 << 20 })).stdout;
}

/** The mapped windows named title exactly (xdotool takes a pattern), by id. */
export async function windowsNamed(title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
  try {
    const ids = (await output("xdotool", ["search", "--onlyvisible", "--name", pattern])).toString().split("\n");
    return ids.filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) return []; // none
    throw error;
  }
}

/** The mapped top-level windows that a window manager keeps above window, each with its title. */
export async function windowsTransientFor(window) {
  const ids = (await output("xdotool", ["search", "--onlyvisible", "--name", ""])).toString().split("\n");
  const found = [];
  for (const id of ids.filter(Boolean).map(Number)) {
    const property = (await output("xprop", ["-id", String(id), "WM_TRANSIENT_FOR"])).toString();
    const owner = /window id # (0x[0-9a-f]+)/i.exec(property);
    if (owner && Number(owner[1]) === window) {
      found.push({ id, title: (await output("xdotool", ["getwindowname", String(id)])).toString().trim() });
    }
  }
  return found;
}

/** Gives window the keyboard, as a window manager does with a new dialog, and presses key there. */
export async function pressKey(window, key) {
  await output("xdotool", ["windowfocus", "--sync", String(window)]);
  await output("xdotool", ["key", "--clearmodifiers", key]);
}

/** The window's place on the screen: { x, y, width, height }. (xdotool's own adds a window manager's
 * frame twice.) */
export async function geometry(window) {
  const info = (await output("xwininfo", ["-id", String(window)])).toString();
  const value = (name) => Number(new RegExp(`^\\s*${name}:\\s*(-?\\d+)`, "m").exec(info)[1]);
  return { x: value("Absolute upper-left X"), y: value("Absolute upper-left Y"), width: value("Width"), height: value("Height") };
}

/** An XWD dump as a function from a pixel's place to its [red, green, blue], with its size. */
function readXwd(xwd) {
  const field = (index) => xwd.readUInt32BE(index * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, stride, colours] = [0, 2, 4, 5, 7, 11, 12, 19].map(field);
  const bytes = bitsPerPixel / 8;
  if (format !== 2 || (bytes !== 3 && bytes !== 4)) throw new Error(`unexpected XWD image: format ${format}, ${bitsPerPixel} bits a pixel`);
  const masks = [14, 15, 16].map(field);
  const shifts = masks.map((mask) => Math.log2(mask & -mask));
  const pixels = headerSize + colours * 12;
  const rgb = (x, y) => {
    const at = pixels + y * stride + x * bytes;
    const pixel = byteOrder === 0 ? xwd.readUIntLE(at, bytes) : xwd.readUIntBE(at, bytes);
    return masks.map((mask, c) => (pixel & mask) >>> shifts[c]);
  };
  return { width, height, rgb };
}

/**
 * The pixels of the screen's area { x, y, width, height } as { width, height, channels: 3, data }, with the
 * given windows drawn over it from the first to the last. Under Xvfb the root's picture shows a second
 * window of the app black, while the window's own picture holds what it drew: each is read on its own.
 */
export async function screenImage(area, windows = []) {
  const w = area.width;
  const h = area.height;
  const data = Buffer.alloc(w * h * 3);
  const paste = (picture, left, top) => {
    for (let y = Math.max(0, top - area.y); y < Math.min(h, top - area.y + picture.height); y++) {
      for (let x = Math.max(0, left - area.x); x < Math.min(w, left - area.x + picture.width); x++) {
        data.set(picture.rgb(x + area.x - left, y + area.y - top), (y * w + x) * 3);
      }
    }
  };
  paste(readXwd(await output("xwd", ["-root", "-silent"])), 0, 0);
  for (const window of windows) {
    const place = await geometry(window);
    paste(readXwd(await output("xwd", ["-id", String(window), "-silent"])), place.x, place.y);
  }
  return { width: w, height: h, channels: 3, data };
}

/** Moves the pointer to the screen's point x, y and clicks the left button there. */
export async function clickAt(x, y) {
  await output("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y)), "click", "1"]);
}
