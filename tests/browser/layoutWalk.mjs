// The walk shared by the browser layout journeys: the screen states of the shared list
// (../common/screenStates.mjs) that a setup reaches, in the five languages at both window sizes: nothing
// sticks out of its panel or card, nothing scrolls sideways, no control cuts its text, the measured look
// holds and each state shows what it must. The language is switched through local storage and a reload, so
// one browser serves all of it.
import assert from "node:assert/strict";
import { layoutFaultsInPage, lookFaultsInPage } from "../common/layoutChecks.mjs";
import { missingInPage } from "../common/screenStates.mjs";
import { SIZES, shot } from "./lib.mjs";

export const LANGUAGES = ["en", "fr", "es", "id", "zh"];
// Screenshots of every screen in these languages; the driving page also in Chinese.
export const PICTURED = new Set(["en", "fr"]);
export const LOCALE_KEY = "quorvel:locale:v1";
export const SKIPPED_KEY = "quorvel:ignored-updates:v1";

// The browser's own ways of doing what the states ask (see ../common/screenStates.mjs).
const ACTIONS = {
  edit: (page) => page.locator(".startup-card select").selectOption("1"),
  "open-details": (page) => page.evaluate(() => document.querySelectorAll(".page-area details").forEach((d) => (d.open = true))),
};

/** Looks at the page in both window sizes; answers the faults found, each named by where it was seen. */
async function inspect(page, where, { state, expect }, language) {
  const faults = [];
  for (const size of Object.values(SIZES)) {
    await page.setViewportSize({ width: size[0], height: size[1] });
    // Two frames for the layout, then a moment for what the page works out from it (the output keys' rows).
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))));
    const seen = [
      ...(await page.evaluate(missingInPage, expect)),
      ...(await page.evaluate(layoutFaultsInPage)),
      ...(await page.evaluate(lookFaultsInPage)),
    ];
    faults.push(...seen.map((fault) => `${where} ${language} ${size[0]} ${state}: ${fault}`));
    if (PICTURED.has(language) || (language === "zh" && state.startsWith("driving"))) {
      await shot(page, `layout-${where}-${state}-${language}`);
    }
  }
  return faults;
}

/** Walks the states (../common/screenStates.mjs statesFor) in each language, from a freshly loaded page. */
export async function walk(page, where, states) {
  const faults = [];
  for (const language of LANGUAGES) {
    await page.evaluate(([key, code, skipped]) => {
      localStorage.setItem(key, code);
      localStorage.removeItem(skipped);
    }, [LOCALE_KEY, language, SKIPPED_KEY]);
    await page.reload();
    await page.locator(".rail").waitFor();
    await page.setViewportSize({ width: SIZES.wide[0], height: SIZES.wide[1] });
    for (const state of states) {
      for (const step of state.steps) {
        if (step.do) await ACTIONS[step.do](page);
        else await page.locator(step.click).nth(step.index ?? 0).click();
      }
      for (const selector of state.shown) await page.locator(selector).first().waitFor();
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
