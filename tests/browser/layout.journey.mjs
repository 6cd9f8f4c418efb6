// Every screen in every state a user can reach, in the five languages at both window sizes: nothing sticks
// out of its panel or card, nothing scrolls sideways, no control cuts its text, and the measured look holds.
// The language is switched through local storage and a reload, so one browser serves all of it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { layoutFaultsInPage, lookFaultsInPage } from "../common/layoutChecks.mjs";
import { RELEASES, SIZES, distWithReleases, shot, withBrowser } from "./lib.mjs";

const LANGUAGES = ["en", "fr", "es", "id", "zh"];
// Screenshots of every screen in these languages; the driving page also in Chinese.
const PICTURED = new Set(["en", "fr"]);
const LOCALE_KEY = "quorvel:locale:v1";
const SKIPPED_KEY = "quorvel:ignored-updates:v1";

// Steps found by structure, not by text, so that they read the same in every language.
const railButton = (page, index) => page.locator(".rail .rail-group").first().locator(".rail-button").nth(index);
const click = async (page, selector, index = 0) => page.locator(selector).nth(index).click();
const openAllDetails = (page) => page.evaluate(() => document.querySelectorAll(".page-area details").forEach((d) => (d.open = true)));

const GARAGE = [
  ["garage", (page) => railButton(page, 0).click(), ".garage"],
  ["garage-handbrake", (page) => click(page, ".lineup-card", 1), ".lineup-card.selected:nth-child(2)"],
];
const configureShifter = (page) => click(page, ".lineup-card", 0).then(() => click(page, ".stage-caption .button.primary"));
const DEVICES = [
  ["device-shifter", configureShifter, ".general-grid"],
  ["device-shifter-buttons", (page) => click(page, ".tab-strip .tab", 1), ".tab-strip .tab.active:nth-child(2)"],
  ["device-handbrake", (page) => click(page, ".subnav-button", 1), ".calibration-grid"],
  ["device-handbrake-curve", (page) => click(page, ".tab-strip .tab", 1), ".curve-grid"],
];
const DRIVING = [["driving", (page) => railButton(page, 1).click().then(() => openAllDetails(page)), ".driving-page"]];
const SUPPORT = [["support", (page) => page.locator(".rail-foot .rail-button").click(), ".support-page"]];

const HOST_DEVICES = [
  ["device-shifter", configureShifter, ".general-grid .firmware-card"],
  // One edit: the save cluster shows its unsaved chip.
  ["device-shifter-unsaved", (page) => page.locator(".startup-card select").selectOption("1"), ".unsaved-chip"],
  ["device-shifter-saved", (page) => click(page, ".save-button"), ".toast"],
  ["device-shifter-buttons", (page) => click(page, ".tab-strip .tab", 1), ".tab-strip .tab.active:nth-child(2)"],
  ["device-handbrake", (page) => click(page, ".subnav-button", 1), ".calibration-grid .travel-percent:not(:empty)"],
  ["device-handbrake-calibrating", (page) => click(page, ".calibration-actions .button"), ".pull-hint"],
  ["device-handbrake-curve", (page) => click(page, ".calibration-actions .button.secondary").then(() => click(page, ".tab-strip .tab", 1)), ".curve-grid"],
];
const HOST_SUPPORT = [
  ...SUPPORT,
  // Skipping the offered release lets the start-with-computer suggestion show.
  ["autostart-card", (page) => click(page, ".offer-actions .button.secondary"), ".autostart-card"],
];

/** Looks at the page in both window sizes; answers the faults found, each named by where it was seen. */
async function inspect(page, where, state, language) {
  const faults = [];
  for (const size of Object.values(SIZES)) {
    await page.setViewportSize({ width: size[0], height: size[1] });
    // Two frames for the layout, then a moment for what the page works out from it (the output keys' rows).
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))));
    const seen = [...(await page.evaluate(layoutFaultsInPage)), ...(await page.evaluate(lookFaultsInPage))];
    faults.push(...seen.map((fault) => `${where} ${language} ${size[0]} ${state}: ${fault}`));
    if (PICTURED.has(language) || (language === "zh" && state === "driving")) {
      await shot(page, `layout-${where}-${state}-${language}`);
    }
  }
  return faults;
}

/** Walks the steps in each language; the first step runs on a freshly loaded page. */
async function walk(page, where, steps, { before = async () => [] } = {}) {
  const faults = [];
  for (const language of LANGUAGES) {
    await page.evaluate(([key, code, skipped]) => {
      localStorage.setItem(key, code);
      localStorage.removeItem(skipped);
    }, [LOCALE_KEY, language, SKIPPED_KEY]);
    await page.reload();
    await page.locator(".rail").waitFor();
    await page.setViewportSize({ width: SIZES.wide[0], height: SIZES.wide[1] });
    faults.push(...(await before(page, language)));
    for (const [state, step, shown] of steps) {
      await step(page);
      await page.locator(shown).first().waitFor();
      faults.push(...(await inspect(page, where, state, language)));
    }
  }
  return faults;
}

function report(faults) {
  const unique = [...new Set(faults)];
  for (const fault of unique) console.log(`# ${fault}`);
  assert.equal(unique.length, 0, `${unique.length} places do not look finished (listed above)`);
}

test("the plain page and demo mode: every screen in five languages at both sizes", () =>
  withBrowser(async ({ open }) => {
    const faults = [];
    const page = await open();
    faults.push(...(await walk(page, "plain", [...GARAGE, ...DEVICES, ...DRIVING, ...SUPPORT])));
    for (const [where, query, steps] of [
      ["demo", "?preview=1", [...GARAGE, ...DEVICES, ...DRIVING, ...SUPPORT]],
      ["demo-ac", "?preview=1&game=ac", DRIVING],
      ["demo-beamng", "?preview=1&game=beamng", DRIVING],
      ["demo-idle", "?preview=1&idle=1", DRIVING],
    ]) {
      await page.goto(new URL(query, page.url()).href);
      faults.push(...(await walk(page, where, steps)));
    }
    assert.deepEqual(page.errors, []);
    report(faults);
  }));

// The desktop host: connected shifter and handbrake, a release on offer, and start-with-computer off.
const HOST_ANSWERS = `(() => {
  const host = window.__bus.host;
  const answer = host.responder;
  const release = { version: "9.9.0", url: "${RELEASES}/download/9.9.0", notes: "Faster start.\\nClearer gear use.", publishedAt: "2026-12-01" };
  host.responder = (cmd, args) =>
    cmd === "plugin:autostart|is_enabled" ? false : cmd === "fetch_update_manifest" ? release : answer(cmd, args);
})();`;

let releases;
test.before(async () => {
  releases = await distWithReleases();
});
test.after(() => releases.temporary && rm(releases.dir, { recursive: true, force: true }));

test("the desktop host: connected units, an update offer and start-with-computer off, in five languages", () =>
  withBrowser(
    async ({ open }) => {
      const page = await open({ host: true, init: HOST_ANSWERS });
      const dialogFirst = async (page, language) => {
        await page.locator("dialog.update-dialog[open]").waitFor();
        const faults = await inspect(page, "host", "update-dialog", language);
        await page.locator(".later-button").click();
        await page.locator(".garage .pill.online").waitFor();
        return faults;
      };
      const faults = await walk(page, "host", [...GARAGE, ...HOST_DEVICES, ...DRIVING, ...HOST_SUPPORT], {
        before: dialogFirst,
      });
      assert.deepEqual(page.errors, []);
      report(faults);
    },
    { dist: () => releases.dir },
  ));
