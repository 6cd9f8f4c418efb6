// The layout of the real window, walked by the layout_*.journey.mjs files: the simulated executable with its
// shifter and handbrake, the demo's two weeks of stored statistics (../common/drivingSample.mjs) and a release
// on offer, every screen state of the shared list (../common/screenStates.mjs) at both window sizes, with the
// layout checks the browser journey runs (../common/layoutChecks.mjs) and what only the window's own pixels
// show (../common/pixelChecks.mjs): the garage floor's grid and the update dialog's blurred backdrop.
// One launch per language walks all states; the language is switched in local storage before it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { drivingFiguresInPage, drivingSummary, sampleStats } from "../common/drivingSample.mjs";
import { layoutFaultsInPage, lookFaultsInPage, withDrawnInPage } from "../common/layoutChecks.mjs";
import { backdropFaults, floorFaults } from "../common/pixelChecks.mjs";
import { decodePng } from "../common/png.mjs";
import { missingInPage, statesFor } from "../common/screenStates.mjs";
import { NO_INTER, clickScript, resize, settle, waitFor, withProfile } from "./harness.mjs";
import { RELEASES_APP as APP, offerRelease } from "./services.mjs";

const SHOTS = process.env.QUORVEL_SCREENSHOTS;

const LOCALE_KEY = "quorvel:locale:v1";
const STATS_KEY = "quorvel:driving-stats:v1";
const SKIPPED_KEY = "quorvel:ignored-updates:v1";
const WIDTHS = [1280, 1100];
// Screenshots: every screen at both sizes in these languages, and at 1100 in the others named here.
const PICTURED = { en: WIDTHS, fr: WIDTHS, zh: [1100], id: [1100] };

// ---- run in the page ----

// The font the page's text is set in, told apart by measuring: a family the system lacks falls back to the
// next one named, so "Inter, monospace" measures as monospace exactly when Inter is missing.
function fontsInPage() {
  const context = document.createElement("canvas").getContext("2d");
  const width = (font) => {
    context.font = font;
    return context.measureText("Moniteur des entrées · Bahasa Indonesia 0123456789").width;
  };
  return {
    interInstalled: width("16px Inter, monospace") !== width("16px monospace"),
    page: width(`16px ${getComputedStyle(document.body).fontFamily}`),
    inter: width("16px Inter, monospace"),
    dejavu: width("16px 'DejaVu Sans', monospace"),
  };
}

// How many of each form control the page draws now (drawnInPage comes with withDrawnInPage), so that a walk
// proves it has measured them all.
const controlsInPage = withDrawnInPage(function controlsInPage() {
  const shown = (selector) => [...document.querySelectorAll(selector)].filter(drawnInPage).length;
  return { select: shown("select"), "number field": shown("input[type=number]"), "check box": shown("input[type=checkbox]") };
});

// The boxes the pixel checks look into, in the window's pixels.
function boxesInPage() {
  const box = (selector) => {
    const element = document.querySelector(selector);
    if (!element || element.getBoundingClientRect().width === 0) return null;
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { left, top, right, bottom };
  };
  return { stage: box(".garage .stage"), floor: box(".garage .stage-floor"), rail: box(".rail"), dialog: box("dialog[open]") };
}

// ---- the walk ----

const click = clickScript;
const present = (selectors) => `return ${JSON.stringify(selectors)}.every((s) => document.querySelector(s))`;

// The window offers everything the walk's states need: its simulated units (connected, and cables that can be
// pulled), a release on offer and a simulated machine to start a game on.
const STATES = statesFor(["units", "release", "game", "unplug"]);
const UNITS = { shifter: 0, handbrake: 1 };

/** A pretend Project CARS 2 session: its process and its telemetry page on the simulated machine. */
async function startGame(app) {
  const page = Buffer.alloc(6704);
  page.writeUInt32LE(2, 8);
  page.write("Mercedes-AMG GT3", 6444, "latin1");
  page.write("Brands Hatch", 6576, "latin1");
  page.write("Indy", 6640, "latin1");
  assert.deepEqual(await app.invoke("test_sim_shared_memory", { mapping: "$pcars2$", bytes: [...page] }), { ok: true, value: null });
  assert.equal((await app.invoke("test_sim_start_process", { name: "pcars2avx.exe" })).ok, true);
}

// The window's own ways of doing what the states ask (see ../common/screenStates.mjs).
const ACTIONS = {
  edit: (app) =>
    app.script(
      `const select = document.querySelector(".startup-card select");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "1");
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
    ),
  "open-details": (app) => app.script(`document.querySelectorAll(".page-area details").forEach((d) => (d.open = true))`),
  "start-game": startGame,
  unplug: async (app) => {
    for (const index of Object.values(UNITS)) assert.deepEqual(await app.invoke("test_sim_unplug", { index }), { ok: true, value: null });
  },
};

/** Walks every state in one launch; answers the faults found and which controls were seen. */
async function walkLanguage(app, { font, language, suffix, stored }) {
  const faults = [];
  const seen = {};
  const where = (width, state) => `${font} ${language} ${width} ${state}`;
  const fonts = await app.script(`return (${fontsInPage})()`);
  if (font === "inter") {
    assert.ok(fonts.interInstalled, "the window finds Inter (fonts-inter)");
    assert.equal(fonts.page, fonts.inter, "the page's text is set in Inter");
  } else {
    assert.ok(!fonts.interInstalled, "Inter is hidden from the window");
    assert.equal(fonts.page, fonts.dejavu, "the page's text falls back to DejaVu Sans");
  }

  let width = WIDTHS[0];
  await resize(app, width);
  let dialogShot = null;
  for (const { state, steps, shown, expect } of STATES) {
    for (const step of steps) {
      if (step.do) await ACTIONS[step.do](app);
      else await waitFor(() => app.script(click(step.click, step.index)), { what: `${state}: ${step.click}`, timeout: 30000 });
    }
    if (dialogShot) {
      // The same frame without the dialog, which the next state's steps close, at the size it was last seen.
      await waitFor(() => app.script("return !document.querySelector('dialog[open]')"), { what: `${state}: the update dialog to close` });
      await settle(app);
      const closed = decodePng(await app.screenshot());
      faults.push(...backdropFaults(dialogShot.image, closed, dialogShot.boxes).map((f) => `${where(width, "update-dialog")}: ${f}`));
      dialogShot = null;
    }
    await waitFor(() => app.script(present(shown)), { what: `${state}: ${shown.join(", ")}`, timeout: 60000 });
    await settle(app);
    if (state === "driving") {
      // The stored statistics, as the driving page shows them.
      const figures = await app.script(`return (${drivingFiguresInPage})()`);
      if (!isDeepStrictEqual(figures, stored)) {
        faults.push(`${where(width, state)}: the driving page shows ${JSON.stringify(figures)} of the stored ${JSON.stringify(stored)}`);
      }
    }
    // Each state is measured at the size the last one ended with first, which saves a resize.
    for (const size of width === WIDTHS[0] ? WIDTHS : [...WIDTHS].reverse()) {
      if (size !== width) await resize(app, (width = size));
      const found = [
        ...(await app.script(`return (${missingInPage})(arguments[0])`, expect)),
        ...(await app.script(`return (${layoutFaultsInPage})()`)),
        ...(await app.script(`return (${lookFaultsInPage})()`)),
      ];
      for (const [kind, count] of Object.entries(await app.script(`return (${controlsInPage})()`))) seen[kind] = (seen[kind] ?? 0) + count;
      const pictured = PICTURED[language]?.includes(size);
      const pixels = state.startsWith("garage") || state === "update-dialog";
      if (pictured || (pixels && language === "en")) {
        const png = await app.screenshot();
        if (pictured && SHOTS) await writeFile(join(SHOTS, `desktop-layout-${state}-${language}-${size}${suffix}.png`), png);
        if (pixels) {
          const image = decodePng(png);
          assert.equal(image.width, size, "the screenshot has the window's width");
          const boxes = await app.script(`return (${boxesInPage})()`);
          if (state === "update-dialog") dialogShot = { image, boxes };
          else found.push(...floorFaults(image, boxes));
        }
      }
      faults.push(...found.map((fault) => `${where(size, state)}: ${fault}`));
    }
  }
  if (dialogShot) faults.push(`${where(width, "update-dialog")}: the walk ended with the dialog open, so its backdrop was never compared`);
  return { faults, seen };
}

/**
 * Walks the window in each language with Inter installed ("inter") or hidden ("dejavu"), and fails listing
 * every fault found.
 */
export async function walkWindow({ font, languages }) {
  if (font === "inter") {
    const found = spawnSync("fc-list", ["Inter:style=Regular", "family"], { encoding: "utf8" }).stdout;
    assert.match(found, /\bInter\b/, "Inter is installed (the fonts-inter package)");
  }
  if (SHOTS) await mkdir(SHOTS, { recursive: true });
  const root = await mkdtemp(join(tmpdir(), "quorvel-layout-journey-"));
  const { server, env: releases } = await offerRelease(root);
  const env = {
    ...releases,
    ...(font === "dejavu" && { FONTCONFIG_FILE: NO_INTER }),
  };
  const suffix = font === "dejavu" ? "-dejavu" : "";
  const faults = [];
  const seen = {};
  const stats = await sampleStats();
  const stored = drivingSummary(stats);
  try {
    await withProfile(async (profile) => {
      for (const language of languages) {
        // What the walk's launch starts from, set in a launch of its own where no game runs, which would
        // store its session over them when the window closes: the language, the sample statistics, the
        // release not skipped.
        let app = await profile.launch({ binary: APP, env });
        await app.script(
          `const [locale, stats, keys] = arguments;
           localStorage.setItem(keys[0], locale);
           localStorage.setItem(keys[1], stats);
           localStorage.removeItem(keys[2]);`,
          language,
          JSON.stringify(stats),
          [LOCALE_KEY, STATS_KEY, SKIPPED_KEY],
        );
        await app.close();
        app = await profile.launch({ binary: APP, env });
        await waitFor(async () => (await app.script("return document.documentElement.lang")) === language, { what: `the page in ${language}` });
        const walked = await walkLanguage(app, { font, language, suffix, stored });
        faults.push(...walked.faults);
        for (const [kind, count] of Object.entries(walked.seen)) seen[kind] = (seen[kind] ?? 0) + count;
        await app.close();
      }
    });
  } finally {
    server.stop();
    await rm(root, { recursive: true, force: true });
  }
  for (const [kind, count] of Object.entries(seen)) assert.ok(count > 0, `the walk measured no ${kind}`);
  const unique = [...new Set(faults)];
  for (const fault of unique) console.log(`# ${fault}`);
  assert.equal(unique.length, 0, `${unique.length} places do not look finished in the window (listed above)`);
}
