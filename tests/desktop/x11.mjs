// The journey's X display as a user meets it: the windows on it, the real pointer, its buttons and the
// keys (the X server's XTest extension, through xdotool) and a picture of the whole screen, windows of the
// app's own beside the page included (xwd). WebDriver's actions reach the page by another path and do not
// show what the window does with a real click.
import { execFile, spawn } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { encodePng } from "../common/png.mjs";
import { sleep, waitFor } from "./harness.mjs";

const run = promisify(execFile);

async function output(program, args) {
  return (await run(program, args, { encoding: "buffer", maxBuffer: 64 << 20, timeout: 10000 })).stdout;
}

const xdotool = async (...args) => (await output("xdotool", args.map(String))).toString().trim();

export const BUTTON = { left: 1, middle: 2, right: 3 };

/** The mapped windows whose name matches pattern, by id. */
async function search(pattern) {
  try {
    return (await xdotool("search", "--onlyvisible", "--name", pattern)).split("\n").filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) return []; // none
    throw error;
  }
}

/** The mapped windows of the display, by id. */
export const visibleWindows = () => search("");

/** The mapped windows named title exactly (xdotool takes a pattern), by id. */
export const windowsNamed = (title) => search(`^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);

/** The one mapped window named title, once it is there. */
export async function windowNamed(title, timeout = 30000) {
  const windows = await waitFor(async () => {
    const found = await windowsNamed(title);
    return found.length > 0 && found;
  }, { what: `the window "${title}" on the display`, timeout });
  if (windows.length !== 1) throw new Error(`${windows.length} windows named "${title}", not one`);
  return windows[0];
}

/** The mapped top-level windows that a window manager keeps above window, each with its title. */
export async function windowsTransientFor(window) {
  const found = [];
  for (const id of await visibleWindows()) {
    const property = (await output("xprop", ["-id", String(id), "WM_TRANSIENT_FOR"])).toString();
    const owner = /window id # (0x[0-9a-f]+)/i.exec(property);
    if (owner && Number(owner[1]) === window) found.push({ id, title: await xdotool("getwindowname", id) });
  }
  return found;
}

/** Gives window (if any) the keyboard, as a window manager does with a new dialog, and presses key there
 * (xdotool's names: Escape, Return, ctrl+a). */
export async function pressKey(key, window) {
  if (window !== undefined) await xdotool("windowfocus", "--sync", window);
  await xdotool("key", "--clearmodifiers", key);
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

/** The window's picture, as screenImage reads it. */
export const windowImage = async (window) => screenImage(await geometry(window), [window]);

/** Keeps a picture as name.png among the screenshots (QUORVEL_SCREENSHOTS), where there is that folder. */
export async function saveScreenImage(name, picture) {
  const folder = process.env.QUORVEL_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, `${name}.png`), encodePng(picture));
}

/** Moves the pointer to the screen's point x, y. */
export const moveTo = (x, y) => xdotool("mousemove", Math.round(x), Math.round(y));

/** Presses and releases button where the pointer is, holding it for hold ms. */
export async function click(button, hold = 50) {
  await xdotool("mousedown", button);
  await sleep(hold);
  await xdotool("mouseup", button);
}

/** Clicks button where the pointer is, its press and release sent back to back by one xdotool run, so that
 * they reach the X server together as a quick click does. (Pressed and released by two runs, a loaded
 * machine can stamp the release more than half a second after the press: a long press, and GTK closes a
 * menu opened at the press on such a release.) */
export const quickClick = (button) => xdotool("mousedown", button, "mouseup", button);

/** Moves the pointer to the screen's point x, y and clicks the left button there. */
export async function clickAt(x, y) {
  await moveTo(x, y);
  await click(BUTTON.left);
}

/** Moves the pointer over the middle of the index-th match of selector in the app's window (found by the
 * page's title), scrolled into view, and waits until the page has it under the pointer. */
export async function pointAt(app, selector, index = 0) {
  const box = await app.script(
    `const e = document.querySelectorAll(arguments[0])[arguments[1]];
     if (!e) return null;
     e.scrollIntoView({ block: "center" });
     const r = e.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    selector,
    index,
  );
  if (!box) throw new Error(`nothing in the page matches ${selector}`);
  const origin = await geometry(await windowNamed(await app.script("return document.title"), 10000));
  await moveTo(origin.x + box.x, origin.y + box.y);
  await waitFor(() => app.script("return document.querySelectorAll(arguments[0])[arguments[1]].matches(':hover')", selector, index), {
    what: `the pointer over ${selector}`,
    timeout: 10000,
  });
}

/** The text of the X selection ("primary" or "clipboard"), or null while nobody owns it. */
export async function selectionText(selection) {
  try {
    return (await output("xclip", ["-o", "-selection", selection])).toString();
  } catch {
    return null;
  }
}

/** Makes text the X selection, held by an xclip of its own, once the selection reads it: xclip takes the
 * selection only after it has started and read its input. Returns a function that lets it go. */
export async function ownSelection(selection, text) {
  const owner = spawn("xclip", ["-quiet", "-selection", selection], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  try {
    await waitFor(async () => (await selectionText(selection)) === text, { what: `"${text}" as the ${selection} selection` });
  } catch (error) {
    owner.kill();
    throw error;
  }
  return () => owner.kill();
}
