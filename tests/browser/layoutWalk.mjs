// The walk shared by the browser layout journeys: every screen in every state a user can reach, in the five
// languages at both window sizes: nothing sticks out of its panel or card, nothing scrolls sideways, no control
// cuts its text, and the measured look holds. The language is switched through local storage and a reload, so
// one browser serves all of it.
import assert from "node:assert/strict";
import { layoutFaultsInPage, lookFaultsInPage } from "../common/layoutChecks.mjs";
import { SIZES, shot } from "./lib.mjs";

export const LANGUAGES = ["en", "fr", "es", "id", "zh"];
// Screenshots of every screen in these languages; the driving page also in Chinese.
export const PICTURED = new Set(["en", "fr"]);
export const LOCALE_KEY = "quorvel:locale:v1";
export const SKIPPED_KEY = "quorvel:ignored-updates:v1";

// Steps found by structure, not by text, so that they read the same in every language.
export const railButton = (page, index) => page.locator(".rail .rail-group").first().locator(".rail-button").nth(index);
export const click = async (page, selector, index = 0) => page.locator(selector).nth(index).click();
export const openAllDetails = (page) => page.evaluate(() => document.querySelectorAll(".page-area details").forEach((d) => (d.open = true)));

export const GARAGE = [
  ["garage", (page) => railButton(page, 0).click(), ".garage"],
  ["garage-handbrake", (page) => click(page, ".lineup-card", 1), ".lineup-card.selected:nth-child(2)"],
];
export const configureShifter = (page) => click(page, ".lineup-card", 0).then(() => click(page, ".stage-caption .button.primary"));
export const DEVICES = [
  ["device-shifter", configureShifter, ".general-grid"],
  ["device-shifter-buttons", (page) => click(page, ".tab-strip .tab", 1), ".tab-strip .tab.active:nth-child(2)"],
  ["device-handbrake", (page) => click(page, ".subnav-button", 1), ".calibration-grid"],
  ["device-handbrake-curve", (page) => click(page, ".tab-strip .tab", 1), ".curve-grid"],
];
export const DRIVING = [["driving", (page) => railButton(page, 1).click().then(() => openAllDetails(page)), ".driving-page"]];
export const SUPPORT = [["support", (page) => page.locator(".rail-foot .rail-button").click(), ".support-page"]];

export const HOST_DEVICES = [
  ["device-shifter", configureShifter, ".general-grid .firmware-card"],
  // One edit: the save cluster shows its unsaved chip.
  ["device-shifter-unsaved", (page) => page.locator(".startup-card select").selectOption("1"), ".unsaved-chip"],
  ["device-shifter-saved", (page) => click(page, ".save-button"), ".toast"],
  ["device-shifter-buttons", (page) => click(page, ".tab-strip .tab", 1), ".tab-strip .tab.active:nth-child(2)"],
  ["device-handbrake", (page) => click(page, ".subnav-button", 1), ".calibration-grid .travel-percent:not(:empty)"],
  ["device-handbrake-calibrating", (page) => click(page, ".calibration-actions .button"), ".pull-hint"],
  ["device-handbrake-curve", (page) => click(page, ".calibration-actions .button.secondary").then(() => click(page, ".tab-strip .tab", 1)), ".curve-grid"],
];
export const HOST_SUPPORT = [
  ...SUPPORT,
  // Skipping the offered release lets the start-with-computer suggestion show.
  ["autostart-card", (page) => click(page, ".offer-actions .button.secondary"), ".autostart-card"],
];

/** Looks at the page in both window sizes; answers the faults found, each named by where it was seen. */
export async function inspect(page, where, state, language) {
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
export async function walk(page, where, steps, { before = async () => [] } = {}) {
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

export function report(faults) {
  const unique = [...new Set(faults)];
  for (const fault of unique) console.log(`# ${fault}`);
  assert.equal(unique.length, 0, `${unique.length} places do not look finished (listed above)`);
}
