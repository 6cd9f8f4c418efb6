// Keyboard focus in the real window, moved with real key presses through the X server (XTest): the guides'
// search box shows its focus, a text field reached with Tab shows whole above the footer, and Tab past the
// last control (Shift+Tab past the first) goes round to the other end instead of to a stop nobody sees.
// While WebDriver drives the window the engine goes round by itself, so the round is watched in a window
// started without automation, from its pixels, with the places measured in one driven by WebDriver.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { SIM_APP, pageOf, resize, settle, sleep, startSessionBus, waitFor, withProfile } from "./harness.mjs";
import { RELEASES_APP, offerRelease } from "./services.mjs";
import { bothConnected } from "./units.mjs";
import { clickAt, geometry, moveTo, pressKey, saveScreenImage, windowImage, windowNamed } from "./x11.mjs";

const TITLE = "Quorvel Control Center";
const WIDTHS = [1280, 1100];
const HEIGHT = 800;
const SEARCH = ".guide-search input";
const SEARCH_BOX = ".guide-search";
// A focused search box's border, the keyboard's focus ring (--red) and the rail's page button.
const FOCUS_BORDER = [0xe9, 0x67, 0x3f];
const RING = [0xfa, 0x49, 0x2b];
// Close enough to tell the ring from a primary button's face (#ed492c).
const RING_TOLERANCE = 6;
const ACTIVE_RAIL = [0xbd, 0x72, 0x58];

// The other text fields, each opened from the rail as a user would, in a window of HEIGHT px unless told.
const FIELDS = [
  { name: "game-search", what: "the driving page's game search", rail: "Your driving", open: [".other-games"], field: ".other-games .game-search" },
  {
    name: "car-name",
    what: "a game's new car name",
    rail: "Your driving",
    open: [".other-games", ".other-games .car-settings"],
    field: ".other-games .add-car input",
  },
  // The handbrake's page fits the page area but in the window's lowest height.
  {
    name: "full-point",
    what: "the handbrake's full point",
    rail: "Quorvel Handbrake Dorva",
    open: [],
    field: ".raw-field:last-child input",
    height: 680,
  },
];

// In the page: the focused field's box (the one named, else the field's own) and the page area's visible
// rect, in the window's pixels.
const FOCUSED_BOX = `
  const field = arguments[0] ? document.querySelector(arguments[0]) : document.activeElement;
  const box = field.getBoundingClientRect();
  const area = document.querySelector(".page-area");
  const outer = area.getBoundingClientRect();
  const top = outer.top + area.clientTop;
  const left = outer.left + area.clientLeft;
  return {
    box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
    area: { left, top, right: left + area.clientWidth, bottom: top + area.clientHeight },
    border: ["Top", "Right", "Bottom", "Left"].map((side) => getComputedStyle(field)["border" + side + "Color"]),
  };`;

// In the page: scrolls the page area so that the field's box straddles its foot (or, where the page cannot
// scroll so far up, its top), 12 px of it showing; answers whether it does.
const STRADDLE = `
  const box = document.querySelector(arguments[0]);
  const area = document.querySelector(".page-area");
  const top = area.getBoundingClientRect().top + area.clientTop;
  const bottom = top + area.clientHeight;
  const shown = box.getBoundingClientRect();
  let by = shown.top - (bottom - 12);
  if (area.scrollTop + by < 0) by = shown.bottom - (top + 12);
  area.scrollTop += by;
  const now = box.getBoundingClientRect();
  return now.top < top || now.bottom > bottom;`;

const inside = (box, area) => box.left >= area.left - 0.5 && box.right <= area.right + 0.5 && box.top >= area.top - 0.5 && box.bottom <= area.bottom + 0.5;
const rounded = (rect) => Object.fromEntries(Object.entries(rect).map(([k, v]) => [k, Math.round(v)]));

function near({ width, data }, x, y, rgb, tolerance = 14) {
  const at = (y * width + x) * 3;
  return rgb.every((value, c) => Math.abs(data[at + c] - value) <= tolerance);
}

/** The share of the points of the picture that show the colour. */
const share = (picture, points, rgb, tolerance) => points.filter(([x, y]) => near(picture, x, y, rgb, tolerance)).length / points.length;

/** The middle stretches of the focus ring around a control (a 2 px outline 2 px outside it). */
function ringPoints({ left, top, right, bottom }) {
  const points = [];
  for (let x = left + 12; x < right - 12; x++) points.push([x, top - 3], [x, bottom + 2]);
  for (let y = top + 12; y < bottom - 12; y++) points.push([left - 3, y], [right + 2, y]);
  return points;
}

/** The rows in which a column of the picture shows the focus border, within the area: the box's top and
 * foot where both show. */
function focusBorderRows(picture, x, area) {
  const rows = [];
  for (let y = Math.round(area.top); y < Math.round(area.bottom); y++) if (near(picture, x, y, FOCUS_BORDER)) rows.push(y);
  return rows.length ? { top: rows[0], bottom: rows[rows.length - 1] } : null;
}

/** Where the focus is, as WebDriver names the element. */
const activeElement = async (app) => Object.values(await app.command("GET", "/element/active"))[0];

/** Presses key in the window and waits until the focus has moved. */
async function step(app, window, key) {
  const before = await activeElement(app);
  await pressKey(key, window);
  await waitFor(async () => (await activeElement(app)) !== before, { what: `the focus moved by ${key}`, timeout: 10000, interval: 50 });
}

/** Presses Tab until the focus is on selector; answers how many presses that took. */
async function tabTo(app, window, selector) {
  for (let presses = 0; presses < 40; presses++) {
    if (await app.script("return document.activeElement.matches(arguments[0])", selector)) return presses;
    await step(app, window, "Tab");
  }
  throw new Error(`40 presses of Tab never reached ${selector}`);
}

/** What is wrong with the focused field's box: its border, and whether the page area shows all of it. */
async function focusedBoxFaults(app, window, where, { box: selector = null, border = true } = {}) {
  await settle(app);
  const { box, area, border: colours } = await app.script(FOCUSED_BOX, selector);
  const faults = [];
  if (!inside(box, area)) faults.push(`${where}: the focused box ${JSON.stringify(rounded(box))} is not wholly inside the page area's visible ${JSON.stringify(rounded(area))}`);
  if (border) {
    if (colours.some((c) => c !== "rgb(233, 103, 63)")) faults.push(`${where}: the focused box's border is ${colours.join(" ")}, not #e9673f`);
    const picture = await windowImage(window);
    const left = Math.round(box.left);
    const column = [...Array(Math.round(box.bottom - box.top) - 16).keys()].map((i) => [left, Math.round(box.top) + 8 + i]);
    const foot = [...Array(100).keys()].map((i) => [left + 10 + i, Math.round(box.bottom) - 1]);
    if (share(picture, [...column, ...foot], FOCUS_BORDER) < 0.9) faults.push(`${where}: the window does not draw the box's left border and foot in #e9673f`);
  }
  return faults;
}

test("a text field reached with Tab shows its focus and its whole box, at 1280 and 1100 px", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const page = pageOf(app);
    const window = await windowNamed(TITLE);
    const faults = [];
    await page.until("both units connected", () => bothConnected(page));
    for (const width of WIDTHS) {
      await resize(app, width, HEIGHT);

      // The guides' search, reached from the top of its page with Tab.
      await page.click("My garage");
      await page.click("Help & guides");
      await app.script("document.activeElement.blur()");
      await tabTo(app, window, SEARCH);
      faults.push(...(await focusedBoxFaults(app, window, `the guides' search at ${width} px`, { box: SEARCH_BOX })));
      await saveScreenImage(`focus-search-${width}`, await windowImage(window));

      // The other text fields, each reached with Tab while its box straddles the page area's edge.
      for (const { name, what, rail, open, field, height = HEIGHT } of FIELDS) {
        await resize(app, width, height);
        await page.click(rail);
        for (const details of open) await page.until(`${details} opened`, () => app.script("const d = document.querySelector(arguments[0]); if (d) d.open = true; return !!d", details));
        await page.until(`${field} enabled`, () => app.script("const f = document.querySelector(arguments[0]); return !!f && !f.disabled", field));
        await app.script("document.querySelector(arguments[0]).focus({ preventScroll: true })", field);
        await step(app, window, "shift+Tab");
        if (!(await app.script(STRADDLE, field))) throw new Error(`${what} at ${width}×${height} cannot be placed across the page area's edge`);
        await step(app, window, "Tab");
        assert.ok(await app.script("return document.activeElement.matches(arguments[0])", field), `Tab did not reach ${what}`);
        faults.push(...(await focusedBoxFaults(app, window, `${what} at ${width}×${height}`, { border: false })));
        if (width === WIDTHS[0]) await saveScreenImage(`focus-${name}-${width}x${height}`, await windowImage(window));
      }
    }
    await app.close();
    for (const fault of faults) console.log(`# ${fault}`);
    assert.deepEqual(faults, [], "the focus does not show whole (listed above)");
  }));

// The places the round needs, in a window at width driven through WebDriver: the rail's page buttons, the
// guides' search (its left edge and height) and the page area; and how many presses of Tab take the focus
// from the clicked rail button to the search, the page's last control.
async function measure(profile, width) {
  const app = await profile.launch({ binary: SIM_APP });
  const page = pageOf(app);
  const window = await windowNamed(TITLE);
  await page.until("both units connected", () => bothConnected(page));
  await resize(app, width, HEIGHT);
  const places = await app.script(`
    const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const buttons = [...document.querySelectorAll(".rail .rail-button")];
    return { first: rect(buttons[0]), help: rect(document.querySelector(".rail-foot .rail-button")) };`);
  const origin = await geometry(window);
  await clickAt(origin.x + (places.help.left + places.help.right) / 2, origin.y + (places.help.top + places.help.bottom) / 2);
  await page.until("the guides' page", () => app.script("return !!document.querySelector(arguments[0])", SEARCH));
  await page.until("the focus on the rail's button", () => app.script("return document.activeElement.matches('.rail-foot .rail-button')"));
  places.presses = await tabTo(app, window, SEARCH);
  await settle(app);
  const { box, area } = await app.script(FOCUSED_BOX, SEARCH_BOX);
  Object.assign(places, { search: { left: box.left, height: box.bottom - box.top }, area });
  await app.close();
  return places;
}

/** Starts the app as a user does, without automation, at width; answers its window and how to end it. */
async function startPlain(profile, width, { binary = SIM_APP, env = {} } = {}) {
  profile.bus ??= await startSessionBus();
  const child = spawn(binary, [], { env: profile.env(env), stdio: "ignore", detached: true });
  const end = async () => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch (error) {
      if (error.code !== "ESRCH") throw error;
    }
  };
  try {
    const window = await windowNamed(TITLE);
    await promisify(execFile)("xdotool", ["windowsize", "--sync", String(window), String(width), String(HEIGHT)]);
    return { window, end };
  } catch (error) {
    await end();
    throw error;
  }
}

/** Polls the window's picture until check(picture) holds; answers the last picture and whether it held. */
async function shown(window, check, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const picture = await windowImage(window);
    if (check(picture)) return { picture, held: true };
    if (Date.now() > deadline) return { picture, held: false };
    await sleep(200);
  }
}

test("Tab from the last control goes round to the first, and Shift+Tab back, in a window without automation", () =>
  withProfile(async (profile) => {
    const faults = [];
    for (const width of WIDTHS) {
      const { first, help, presses, search, area } = await measure(profile, width);
      const { window, end } = await startPlain(profile, width);
      try {
        const origin = await geometry(window);
        const helpCentre = [(help.left + help.right) / 2, (help.top + help.bottom) / 2].map(Math.round);
        // The page loads in its own time: the rail's button is clicked until it shows its page as open.
        await waitFor(
          async () => {
            await clickAt(origin.x + helpCentre[0], origin.y + helpCentre[1]);
            return (await shown(window, (p) => near(p, Math.round(help.left), helpCentre[1], ACTIVE_RAIL), 2000)).held;
          },
          { what: "the guides' page open in the window", timeout: 60000, interval: 500 },
        );
        await moveTo(origin.x + width / 2, origin.y + 30);
        for (let i = 0; i < presses; i++) {
          await pressKey("Tab", window);
          await sleep(100);
        }
        const column = Math.round(search.left) + 20;
        const searchShown = (picture) => {
          const rows = focusBorderRows(picture, column, area);
          return rows !== null && Math.abs(rows.bottom - rows.top + 1 - search.height) <= 1;
        };
        const last = await shown(window, searchShown);
        await saveScreenImage(`focus-last-${width}`, last.picture);
        if (!last.held) faults.push(`${width} px: the guides' search, reached with Tab, does not show its whole box in #e9673f`);

        await pressKey("Tab", window);
        const wrapped = await shown(window, (p) => share(p, ringPoints(rounded(first)), RING, RING_TOLERANCE) > 0.9);
        await saveScreenImage(`focus-round-first-${width}`, wrapped.picture);
        if (!wrapped.held) faults.push(`${width} px: Tab from the last control shows no focus on the first control (the rail's first button)`);

        await pressKey("shift+Tab", window);
        const back = await shown(window, searchShown);
        await saveScreenImage(`focus-round-last-${width}`, back.picture);
        if (!back.held) faults.push(`${width} px: Shift+Tab from the first control does not show the last one, the guides' search, whole and focused`);
      } finally {
        await end();
      }
    }
    for (const fault of faults) console.log(`# ${fault}`);
    assert.deepEqual(faults, [], "the focus goes where it does not show (listed above)");
  }));

// A primary button's face (the dialog's Download), and the rail's behind the dialog's backdrop.
const PRIMARY = [0xed, 0x49, 0x2c];
const DIMMED_RAIL = [8, 9, 10];

/** How many pixels of the picture show the colour. */
function pixelsOf(picture, rgb, tolerance) {
  let count = 0;
  for (let y = 0; y < picture.height; y++) for (let x = 0; x < picture.width; x++) if (near(picture, x, y, rgb, tolerance)) count++;
  return count;
}

/** The dialog is up: the rail dimmed behind its backdrop, its Download button bright. */
const dialogShown = (picture) => near(picture, 5, 400, DIMMED_RAIL, 3) && pixelsOf(picture, PRIMARY, 4) >= 1500;

test("every Tab and Shift+Tab in the update dialog shows where the focus is, in a window without automation", () =>
  withProfile(async (profile) => {
    const root = await mkdtemp(join(tmpdir(), "quorvel-focus-journey-"));
    const { server, env: releases } = await offerRelease(root);
    const env = { QUORVEL_SIM_UNITS: "", ...releases };
    const { window, end } = await startPlain(profile, WIDTHS[0], { binary: RELEASES_APP, env });
    const faults = [];
    try {
      const origin = await geometry(window);
      await moveTo(origin.x + WIDTHS[0] / 2, origin.y + 30);
      const open = await shown(window, dialogShown, 60000);
      assert.ok(open.held, "the update dialog never opened");
      // Round the dialog's four controls twice each way: each press moves a ring, in the dialog (the page
      // behind it is dimmed, its colours darker than the ring's). The picture is read once the press has
      // changed it, so that the last control's ring is not taken for the next one's.
      let before = open.picture;
      for (const key of ["Tab", "shift+Tab"]) {
        for (let press = 1; press <= 8; press++) {
          await pressKey(key, window);
          const changed = await shown(window, (p) => !p.data.equals(before.data), 3000);
          await sleep(150);
          before = await windowImage(window);
          const where = `${key} number ${press} in the update dialog`;
          if (!changed.held) faults.push(`${where} changes nothing on screen`);
          else if (pixelsOf(before, RING, RING_TOLERANCE) < 60) faults.push(`${where} shows no focus`);
          else continue;
          await saveScreenImage(`focus-dialog-${key.replace("+", "-")}-${press}`, before);
        }
      }
    } finally {
      await end();
      server.stop();
      await rm(root, { recursive: true, force: true });
    }
    for (const fault of faults) console.log(`# ${fault}`);
    assert.deepEqual(faults, [], "a press of Tab in the dialog shows no focus (listed above)");
  }));
