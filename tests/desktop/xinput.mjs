// Real X input for the desktop journeys: the pointer and its buttons through the X server's XTest
// extension (xdotool), on the journey's own Xvfb display, as a user's mouse. WebDriver's actions reach the
// page by another path and do not show what the window does with a real click.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { sleep, waitFor } from "./harness.mjs";

const run = promisify(execFile);
const xdotool = async (...args) => (await run("xdotool", args, { timeout: 10000 })).stdout.trim();

export const BUTTON = { left: 1, middle: 2, right: 3 };

// The visible windows of the display, by X id.
export async function visibleWindows() {
  const found = await xdotool("search", "--onlyvisible", "--name", "").catch(() => "");
  return found.split("\n").filter(Boolean);
}

// Where the app's window lies on the screen: the page's origin (no window manager draws a frame).
async function windowOrigin(app) {
  const title = await app.script("return document.title");
  const id = await waitFor(async () => (await xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => "")).split("\n")[0], {
    what: `the window "${title}" on the display`,
    timeout: 10000,
  });
  const geometry = Object.fromEntries((await xdotool("getwindowgeometry", "--shell", id)).split("\n").map((line) => line.split("=")));
  return { x: Number(geometry.X), y: Number(geometry.Y) };
}

// Moves the pointer over the middle of the index-th match of selector, scrolled into view, and waits until
// the page has it under the pointer.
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
  const origin = await windowOrigin(app);
  await xdotool("mousemove", String(Math.round(origin.x + box.x)), String(Math.round(origin.y + box.y)));
  await waitFor(() => app.script("return document.querySelectorAll(arguments[0])[arguments[1]].matches(':hover')", selector, index), {
    what: `the pointer over ${selector}`,
    timeout: 10000,
  });
}

// Presses and releases a button where the pointer is, holding it for hold ms.
export async function click(button, hold = 50) {
  await xdotool("mousedown", String(button));
  await sleep(hold);
  await xdotool("mouseup", String(button));
}

// Presses a key (xdotool's names: Escape, Return, ctrl+a).
export const key = (name) => xdotool("key", name);
