// The layout of the real window, walked by the layout_*.journey.mjs files: the simulated executable with its
// shifter and handbrake, two weeks of stored statistics and a release on offer, every screen and state it
// reaches, at both window sizes, with the layout checks the browser journey runs (../common/layoutChecks.mjs)
// and what only the window's own pixels show (../common/pixelChecks.mjs): the garage floor's grid and the update
// dialog's blurred backdrop.
// One launch per language walks all states; the language is switched in local storage for the next launch.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { layoutFaultsInPage, lookFaultsInPage } from "../common/layoutChecks.mjs";
import { backdropFaults, floorFaults } from "../common/pixelChecks.mjs";
import { decodePng } from "../common/png.mjs";
import { waitFor, withProfile } from "./harness.mjs";
import { startHttps } from "./services.mjs";

const APP = process.env.QUORVEL_APP_SIM_RELEASES;
const RELEASES = process.env.QUORVEL_TEST_RELEASES_ORIGIN;
const SHOTS = process.env.QUORVEL_SCREENSHOTS;
const RELEASE = { version: "9.9.0", url: `${RELEASES}/download/9.9.0`, notes: "Faster start.\nClearer gear use.", publishedAt: "2026-12-01" };
// Hides Inter from the window's fontconfig: the page falls back to the system's sans-serif.
const NO_INTER = join(dirname(fileURLToPath(import.meta.url)), "no-inter.conf");

const LOCALE_KEY = "quorvel:locale:v1";
const STATS_KEY = "quorvel:driving-stats:v1";
const SKIPPED_KEY = "quorvel:ignored-updates:v1";
const WIDTHS = [1280, 1100];
const HEIGHT = 800;
// Screenshots: every screen at both sizes in these languages, and at 1100 in the others named here.
const PICTURED = { en: WIDTHS, fr: WIDTHS, zh: [1100], id: [1100] };

// ---- two weeks of stored driving, as the page's own store keeps it ----

const CYCLE_A = [2, 3, 4, 3, 2, 1, 2, 3, 8];
const CYCLE_B = [1, 2, 3, 4, 5, 6, 5, 4, 3, 2];
const ON_TRACK_SHARE = 0.85;
const SHIFTS_A_MINUTE = 4;
// [days back, game, minutes, car, track, gear cycle, handbrake pulls], each started at 20:00.
const SAMPLE_SESSIONS = [
  [13, "ets2", 95, null, null, CYCLE_B, 0],
  [12, "assetto-corsa", 70, "Lancia Delta HF Integrale", "Nurburgring · Nordschleife", CYCLE_A, 18],
  [9, "acc", 42, "BMW M4 GT3", "Monza", CYCLE_B, 0],
  [8, "assetto-corsa", 110, "Porsche 911 GT3 R 2016", "Mugello", CYCLE_B, 2],
  [6, "beamng", 40, null, null, CYCLE_A, 34],
  [3, "acc", 130, "BMW M4 GT3", "Spa-Francorchamps", CYCLE_B, 0],
  [2, "iracing", 50, "Mazda MX-5 Cup", "Okayama · Full Course", CYCLE_B, 0],
  [1, "assetto-corsa", 90, "Lancia Delta HF Integrale", "Nurburgring · Nordschleife", CYCLE_A, 22],
];

const localDay = (date) =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;

/** The stored statistics record after the sample sessions, dated back from now. */
export function sampleStats(now = new Date()) {
  const games = {};
  const history = [];
  const days = {};
  for (const [back, game, minutes, car, track, cycle, pulls] of SAMPLE_SESSIONS) {
    const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 20);
    const seconds = minutes * 60;
    const onTrack = car ? ON_TRACK_SHARE * seconds : 0;
    const shifts = minutes * SHIFTS_A_MINUTE;
    const totals = (games[game] ??= { seconds: 0, sessions: 0, shifts: 0, pulls: 0, gears: {}, lastPlayed: null, longest: 0 });
    totals.seconds += seconds;
    totals.sessions += 1;
    totals.shifts += shifts;
    totals.pulls += pulls;
    for (let i = 0; i < shifts; i++) totals.gears[cycle[i % cycle.length]] = (totals.gears[cycle[i % cycle.length]] ?? 0) + 1;
    totals.lastPlayed = start.toISOString();
    totals.longest = Math.max(totals.longest, seconds);
    if (car) {
      totals.onTrack = (totals.onTrack ?? 0) + onTrack;
      totals.cars = { ...totals.cars, [car]: (totals.cars?.[car] ?? 0) + onTrack };
      totals.tracks = { ...totals.tracks, [track]: (totals.tracks?.[track] ?? 0) + onTrack };
    }
    history.push({ game, startedAt: start.toISOString(), seconds, onTrack, shifts, pulls, car, track });
    days[localDay(start)] = (days[localDay(start)] ?? 0) + seconds;
  }
  return { version: 1, games, history, days };
}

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

// How many of each form control the page shows now, so that a walk proves it has measured them all.
function controlsInPage() {
  const shown = (selector) => [...document.querySelectorAll(selector)].filter((e) => e.getBoundingClientRect().width > 0).length;
  return { select: shown("select"), "number field": shown("input[type=number]"), "check box": shown("input[type=checkbox]") };
}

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

const click = (selector, index = 0) =>
  `const e = document.querySelectorAll(${JSON.stringify(selector)})[${index}]; if (!e || e.disabled) return false; e.click(); return true;`;
const present = (selectors) => `return ${JSON.stringify([selectors].flat())}.every((s) => document.querySelector(s))`;

/** The steps of one launch: [state, what to do, what shows when it is done]; found by structure, not text. */
const STATES = [
  ["update-dialog", [], "dialog.update-dialog[open]"],
  ["garage", [[".later-button"]], [".garage .stage-top .pill.online", ".lineup-card:nth-child(2) .status-dot.online"]],
  ["garage-handbrake", [[".lineup-card", 1]], ".lineup-card.selected:nth-child(2)"],
  ["shifter", [[".lineup-card", 0], [".stage-caption .button.primary"]], ".general-grid"],
  ["shifter-buttons", [[".tab-strip .tab", 1]], ".tab-strip .tab.active:nth-child(2)"],
  ["handbrake", [[".subnav-button", 1]], ".calibration-grid .travel-percent:not(:empty)"],
  ["handbrake-calibrating", [[".calibration-actions .button"]], ".pull-hint"],
  ["handbrake-curve", [[".calibration-actions .button.secondary"], [".tab-strip .tab", 1]], ".curve-grid"],
  ["driving", [[".rail .rail-group .rail-button", 1]], ".driving-page"],
  ["driving-game", [], ".now-playing h2"],
  ["support", [[".rail-foot .rail-button"]], ".support-page"],
  // Skipping the offered release lets the start-with-computer suggestion show.
  ["autostart-card", [[".offer-actions .button.secondary"]], ".autostart-card"],
];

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

// Two frames for the layout, then a moment for what the page works out from it (the output keys' rows).
const settle = (app) =>
  app.asyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 80)));");

async function resize(app, width) {
  await app.command("POST", "/window/rect", { width, height: HEIGHT });
  await waitFor(async () => (await app.script("return window.innerWidth")) === width, { what: `the window at ${width} px`, timeout: 10000 });
  await settle(app);
}

/** Walks every state in one launch; answers the faults found and which controls were seen. */
async function walkLanguage(app, { font, language, suffix }) {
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
  for (const [state, actions, shown] of STATES) {
    if (state === "driving-game") await startGame(app);
    for (const [selector, index] of actions) {
      await waitFor(() => app.script(click(selector, index)), { what: `${state}: ${selector}`, timeout: 30000 });
    }
    if (state === "garage" && dialogShot) {
      // The same frame without the dialog, at the size the dialog was last seen.
      await waitFor(() => app.script("return !document.querySelector('dialog[open]')"), { what: "the dialog to close" });
      await settle(app);
      const closed = decodePng(await app.screenshot());
      faults.push(...backdropFaults(dialogShot.image, closed, dialogShot.boxes).map((f) => `${where(width, "update-dialog")}: ${f}`));
    }
    await waitFor(() => app.script(present(shown)), { what: `${state}: ${shown}`, timeout: 60000 });
    if (state === "driving") await app.script(`document.querySelectorAll(".page-area details").forEach((d) => (d.open = true))`);
    await settle(app);
    // Each state is measured at the size the last one ended with first, which saves a resize.
    for (const size of width === WIDTHS[0] ? WIDTHS : [...WIDTHS].reverse()) {
      if (size !== width) await resize(app, (width = size));
      const found = [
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
  return { faults, seen };
}

/**
 * Walks the window in each language with Inter installed ("inter") or hidden ("dejavu"), and fails listing
 * every fault found.
 */
export async function walkWindow({ font, languages }) {
  assert.ok(APP && RELEASES, "QUORVEL_APP_SIM_RELEASES and QUORVEL_TEST_RELEASES_ORIGIN are set");
  if (font === "inter") {
    const found = spawnSync("fc-list", ["Inter:style=Regular", "family"], { encoding: "utf8" }).stdout;
    assert.match(found, /\bInter\b/, "Inter is installed (the fonts-inter package)");
  }
  if (SHOTS) await mkdir(SHOTS, { recursive: true });
  const root = await mkdtemp(join(tmpdir(), "quorvel-layout-journey-"));
  const server = await startHttps(root, {
    "/api/releases/desktop": [{ status: 200, body: JSON.stringify(RELEASE), headers: { "Content-Type": "application/json" } }],
  });
  const env = {
    QUORVEL_SIM_CA_FILE: server.caFile,
    QUORVEL_SIM_ORIGIN_MAP: `${RELEASES}=${server.origin}`,
    ...(font === "dejavu" && { FONTCONFIG_FILE: NO_INTER }),
  };
  const suffix = font === "dejavu" ? "-dejavu" : "";
  const faults = [];
  const seen = {};
  // What the next launch starts from: its language, the sample statistics, the release not skipped.
  const prepare = (app, language) =>
    app.script(
      `const [locale, stats, keys] = arguments;
       localStorage.setItem(keys[0], locale);
       localStorage.setItem(keys[1], stats);
       localStorage.removeItem(keys[2]);`,
      language,
      JSON.stringify(sampleStats()),
      [LOCALE_KEY, STATS_KEY, SKIPPED_KEY],
    );
  try {
    await withProfile(async (profile) => {
      let app = await profile.launch({ binary: APP, env });
      await prepare(app, languages[0]);
      await app.close();
      for (const [i, language] of languages.entries()) {
        // A fresh launch rather than a reload: a reloaded page can find the units' ports still held.
        app = await profile.launch({ binary: APP, env });
        await waitFor(async () => (await app.script("return document.documentElement.lang")) === language, { what: `the page in ${language}` });
        const walked = await walkLanguage(app, { font, language, suffix });
        faults.push(...walked.faults);
        for (const [kind, count] of Object.entries(walked.seen)) seen[kind] = (seen[kind] ?? 0) + count;
        if (i + 1 < languages.length) await prepare(app, languages[i + 1]);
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
