// The garage, device, driving and settings screens in each language at 1100 × 800: a screenshot of each
// (scrolled through), and every label that wraps onto more lines than in English or is cut off.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, shot, withBrowser } from "./lib.mjs";

const LANGUAGES = ["en", "es", "fr", "zh", "id"];
const SIZE = SIZES.narrow;

// Labels that must keep to the lines English uses: buttons, tabs, headings, small labels, field names.
const LABELS = [
  "button", "[role=tab]", "h1", "h2", "h3", "h4", "dt", "dd", "label > span", "summary",
  ".small-label", ".overline", ".pill", ".setting-line > *", ".subnav-name", ".subnav-status", ".stage-kind",
  ".slider-label", ".slider-value", ".raw-label", ".switch-title", ".connection-headline", ".device-status",
  ".section-label span", ".monitor-line", ".plot-axes span", ".tile-value", ".figure span", ".local-pill",
  ".footer-status", ".unsaved-chip", ".language-button span", ".subnav-label", ".danger-title", ".now-label",
  ".streak", ".bar-label", ".travel-raw", ".travel-percent", ".gear-box span", ".point-row span", ".lineup-status",
  ".demo-badge", ".driving-head", ".driving-sub", ".monitor-hint", ".stage-caption p", ".specs dt",
];

/** For each label on screen: its place in the page, its line count and whether its text is cut off. */
function measureLabels(selectors) {
  const path = (element) => {
    const parts = [];
    for (let node = element; node && node !== document.body; node = node.parentElement) {
      parts.unshift(`${node.tagName}:${[...(node.parentElement?.children ?? [])].indexOf(node)}`);
    }
    return parts.join("/");
  };
  const found = new Map();
  for (const element of document.querySelectorAll(selectors.join(","))) {
    const text = element.textContent.trim();
    const box = element.getBoundingClientRect();
    if (!text || box.width === 0 || element.closest("[hidden], details:not([open]) > :not(summary)")) continue;
    // A card made of blocks is measured through its own labels.
    const blocks = [...element.querySelectorAll("*")].map((child) => getComputedStyle(child).display);
    if (blocks.some((display) => ["block", "flex", "grid", "list-item", "table"].includes(display))) continue;
    const range = document.createRange();
    range.selectNodeContents(element);
    // Boxes that overlap vertically share a line (Han and Latin glyphs on one line differ in height).
    let lines = 0;
    let bottom = -Infinity;
    for (const rect of [...range.getClientRects()].filter((r) => r.width > 0).sort((x, y) => x.top - y.top)) {
      if (rect.top >= bottom - 1) lines += 1;
      bottom = rect.top >= bottom - 1 ? rect.bottom : Math.max(bottom, rect.bottom);
    }
    const style = getComputedStyle(element);
    const cut = style.overflowX !== "visible" && element.scrollWidth > element.clientWidth + 1;
    found.set(path(element), { text, lines, cut });
  }
  // A drop-down shows its chosen entry in one line and cuts what does not fit before the arrow, which the
  // page draws in the select's right padding.
  const canvas = document.createElement("canvas").getContext("2d");
  for (const select of document.querySelectorAll("select")) {
    const box = select.getBoundingClientRect();
    const option = select.selectedOptions[0];
    if (box.width === 0 || !option) continue;
    const style = getComputedStyle(select);
    canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    found.set(path(select), { text: option.text, lines: 1, cut: canvas.measureText(option.text).width > room });
  }
  return [...found];
}

async function scrollShots(page, name) {
  const area = page.locator(".page-area");
  const height = await area.evaluate((el) => el.scrollHeight - el.clientHeight);
  const labels = [];
  for (let step = 0, top = 0; step < 4; step++, top += 640) {
    await area.evaluate((el, y) => el.scrollTo({ top: y }), Math.min(top, height));
    await page.waitForTimeout(150);
    await shot(page, `${name}-${step + 1}`);
    labels.push(...(await page.evaluate(measureLabels, LABELS)));
    if (top >= height) break;
  }
  await area.evaluate((el) => el.scrollTo({ top: 0 }));
  return new Map(labels);
}

async function chooseLanguage(page, code) {
  await page.evaluate((c) => localStorage.setItem("quorvel:locale:v1", c), code);
  await page.reload();
  await page.locator(".rail").waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), code);
}

const railButton = (page, which) =>
  which === "help" ? page.locator(".rail-foot .rail-button") : page.locator(".rail-group").first().locator(".rail-button").nth(which);

/** Every screen of one language; each screen's labels keyed by its name and the label's place. */
async function screens(open, code) {
  const seen = new Map();
  const keep = (screen, labels) => {
    for (const [place, label] of labels) seen.set(`${screen} ${place}`, label);
  };

  // No unit identified: the shifter picture carries the catalogue's shifter name.
  const plain = await open({ size: SIZE });
  await chooseLanguage(plain, code);
  keep("garage-plain", await scrollShots(plain, `lang-${code}-garage-plain`));

  const demo = await open({ query: "?preview=1", size: SIZE });
  await chooseLanguage(demo, code);
  await demo.locator(".stage .pill.online").waitFor();
  keep("garage", await scrollShots(demo, `lang-${code}-garage`));
  await demo.locator(".lineup-card").nth(1).click();
  keep("garage-handbrake", await scrollShots(demo, `lang-${code}-garage-handbrake`));
  await demo.locator(".lineup-card").nth(0).click();
  await demo.locator(".stage-caption .button").click();
  keep("shifter-general", await scrollShots(demo, `lang-${code}-shifter-general`));
  await demo.getByRole("tab").nth(1).click();
  keep("shifter-buttons", await scrollShots(demo, `lang-${code}-shifter-buttons`));
  // An unsaved edit: the device heading's chip and the garage's configuration row.
  await demo.getByRole("tab").nth(0).click();
  await demo.locator(".startup-card .switch-row input").click();
  await demo.locator(".unsaved-chip").waitFor();
  keep("shifter-unsaved", await scrollShots(demo, `lang-${code}-shifter-unsaved`));
  await railButton(demo, 0).click();
  keep("garage-unsaved", await scrollShots(demo, `lang-${code}-garage-unsaved`));
  await railButton(demo, 1).click();
  await demo.locator(".now-playing").waitFor();
  keep("driving", await scrollShots(demo, `lang-${code}-driving`));
  await railButton(demo, "help").click();
  await demo.locator(".language-grid").scrollIntoViewIfNeeded();
  keep("settings", await scrollShots(demo, `lang-${code}-settings`));

  const host = await open({ host: true, size: SIZE });
  await chooseLanguage(host, code);
  await host.locator(".rail-button .rail-led.lit").nth(1).waitFor();
  await host.locator(".lineup-card").nth(1).click();
  await host.locator(".stage-caption .button").click();
  await host.locator(".device-status.online").waitFor();
  keep("handbrake-calibration", await scrollShots(host, `lang-${code}-handbrake-calibration`));
  await host.getByRole("tab").nth(1).click();
  keep("handbrake-curve", await scrollShots(host, `lang-${code}-handbrake-curve`));

  for (const page of [plain, demo, host]) assert.deepEqual(page.errors, []);
  return seen;
}

test("each language at 1100 × 800: labels keep to English's lines and none is cut off", () =>
  withBrowser(async ({ open }) => {
    const found = new Map();
    for (const code of LANGUAGES) found.set(code, await screens(open, code));
    const english = found.get("en");
    const faults = [];
    for (const code of LANGUAGES.slice(1)) {
      for (const [place, label] of found.get(code)) {
        const reference = english.get(place);
        if (reference && label.lines > reference.lines) {
          faults.push(`${code} wraps (${reference.lines} → ${label.lines}): ${label.text}  [${reference.text}]`);
        }
        if (label.cut && !reference?.cut) faults.push(`${code} cut off: ${label.text}`);
      }
    }
    if (faults.length > 0) console.log(faults.join("\n"));
    assert.deepEqual(faults, []);
  }));
