// The device page in the real window, measured at both window sizes with the units connected and not: the
// sub-navigation's buttons alike with their names inside them, beside the drawings where the column is wide,
// the live picture with its keys under it, cards without empty bands, the page steady across tabs, the
// response curve whole and held to a size, its points beside it or close under it, and the focus ring of a
// drop-down only for the keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { NO_INTER, SIM_APP, clickScript, resize, settle, waitFor, withProfile } from "./harness.mjs";

const LOCALE_KEY = "quorvel:locale:v1";
const WIDTHS = [1280, 1100];
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// [state, clicks (selector, index)] from the shifter's General tab with both units connected.
const STATES = [
  ["general", []],
  ["buttons", [[".tab-strip .tab", 1]]],
  ["calibration", [[".subnav-button", 1]]],
  ["curve", [[".tab-strip .tab", 1]]],
  ["curve offline", [[".connection-right .button:last-child"]]],
  ["calibration offline", [[".tab-strip .tab", 0]]],
  ["general offline", [[".subnav-button", 0], [".connection-right .button:last-child"]]],
  ["buttons offline", [[".tab-strip .tab", 1]]],
];

// Above this window width the sub-navigation's names stand beside their drawings and the response curve's
// two cards side by side; at it and below, under and one under the other.
const NARROW = 1180;

/** Run in the page: what reads as unfinished on the device page; and where the save button ends. */
function deviceLayoutInPage(width, narrow) {
  // The largest space the cards' own spacing leaves between two of their parts or under the last one.
  const MAX_GAP = 32;
  const faults = [];
  const box = (element) => element.getBoundingClientRect();
  const shown = (element) => box(element).width > 0 && box(element).height > 0;
  const px = (value) => Math.round(value);
  const lineCount = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  };
  const area = document.querySelector(".page-area");
  area.scrollTop = 0;

  const heights = [...document.querySelectorAll(".subnav-button")].map((b) => px(box(b).height));
  if (Math.max(...heights) - Math.min(...heights) > 1) faults.push(`the sub-navigation's buttons are ${heights.join(" and ")} px high`);
  for (const button of document.querySelectorAll(".subnav-button")) {
    const name = button.querySelector(".subnav-name");
    const art = box(button.querySelector(".mini-art"));
    const range = document.createRange();
    range.selectNodeContents(name);
    const textRight = Math.max(...[...range.getClientRects()].map((r) => r.right));
    const style = getComputedStyle(button);
    const room = box(button).right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
    if (textRight > room + 0.5) faults.push(`"${name.textContent}" runs ${px(textRight - room)} px past its button`);
    const beside = box(name).left >= art.right && box(name).top < art.bottom && box(name).bottom > art.top;
    if (width > narrow && !beside) faults.push(`"${name.textContent}" does not stand beside its drawing`);
  }
  // Beside its drawing a unit's name has some 79 px: a word a line.
  for (const text of document.querySelectorAll(".subnav-label, .subnav-name")) {
    const most = text.matches(".subnav-label") ? 1 : width > narrow ? 3 : 2;
    if (lineCount(text) > most) faults.push(`"${text.textContent}" takes ${lineCount(text)} lines`);
  }

  for (const card of document.querySelectorAll(".tab-content .card:not(.live-card)")) {
    const title = card.querySelector("h3")?.textContent;
    const parts = [...card.children].filter(shown).map(box);
    for (let i = 1; i < parts.length; i++) {
      const gap = parts[i].top - parts[i - 1].bottom;
      if (gap > MAX_GAP) faults.push(`"${title}" leaves ${px(gap)} px empty above its part ${i + 1}`);
    }
    const under = box(card).bottom - parts.at(-1).bottom;
    if (under > MAX_GAP) faults.push(`"${title}" ends ${px(under)} px under its last part`);
  }

  const live = document.querySelector(".live-card");
  if (live) {
    const style = getComputedStyle(live);
    const picture = box(live.querySelector(".device-art"));
    const keys = box(live.querySelector(".output-keys"));
    const above = picture.top - box(live.querySelector(".live-line")).bottom;
    const below = box(live).bottom - parseFloat(style.borderBottomWidth) - parseFloat(style.paddingBottom) - keys.bottom;
    if (Math.abs(keys.top - picture.bottom - 14) > 1) faults.push(`the output keys stand ${px(keys.top - picture.bottom)} px under the picture`);
    // The picture's own air above it is a tenth of its height.
    if (above > 0.1 * picture.height / 0.9 + MAX_GAP) faults.push(`the live picture stands ${px(above)} px under its heading`);
    if (below > MAX_GAP) faults.push(`the live card ends ${px(below)} px under its keys`);
  }

  // The response curve: the whole drawing, held to a size, and the points beside it or close under it.
  const plot = document.querySelector(".curve-plot");
  if (plot) {
    const view = plot.getAttribute("viewBox");
    if (view !== "0 0 260 190") faults.push(`the curve is drawn in the view box "${view}"`);
    if (box(plot).width > 520.5) faults.push(`the curve's drawing is ${px(box(plot).width)} px wide`);
    const [curveCard, pointsCard] = [...document.querySelectorAll(".curve-grid .card")].map(box);
    const columns = pointsCard.top >= curveCard.bottom ? 1 : 2;
    if (columns !== (width > narrow ? 2 : 1)) faults.push(`the response curve's cards stand in ${columns} column(s)`);
    const under = box(document.querySelectorAll(".curve-grid .card")[1].querySelector("h3")).top - box(plot).bottom;
    if (columns === 1 && under > 80) faults.push(`the curve points' heading stands ${px(under)} px under the curve's drawing`);
  }
  return { faults, saveRight: box(document.querySelector(".save-button")).right };
}

const click = clickScript;

async function openDevicePage(app) {
  await waitFor(() => app.script(click(".stage-caption .button.primary")), { what: "the garage's tune button", timeout: 60000 });
  await waitFor(() => app.script("return document.querySelector('.save-button')?.disabled && !document.querySelector('.tab-content').disabled"), {
    what: "the shifter's settings read",
    timeout: 60000,
  });
}

/** Walks the states at both widths; answers the faults, each named by where it was seen. */
async function walkDevicePage(app, where) {
  const faults = [];
  const saveRight = new Map(WIDTHS.map((width) => [width, new Map()]));
  for (const [state, clicks] of STATES) {
    for (const [selector, index] of clicks) {
      await waitFor(() => app.script(click(selector, index)), { what: `${state}: ${selector}`, timeout: 30000 });
      await settle(app);
    }
    if (state === "calibration") await waitFor(() => app.script("return !!document.querySelector('.travel-percent:not(:empty)')"), { what: "the live travel" });
    for (const width of WIDTHS) {
      await resize(app, width);
      const found = await app.script(`return (${deviceLayoutInPage})(arguments[0], arguments[1])`, width, NARROW);
      faults.push(...found.faults.map((fault) => `${where} ${width} ${state}: ${fault}`));
      saveRight.get(width).set(state, Math.round(found.saveRight));
    }
  }
  for (const [width, edges] of saveRight) {
    if (new Set(edges.values()).size > 1) faults.push(`${where} ${width}: the save button moves between tabs: ${JSON.stringify(Object.fromEntries(edges))}`);
  }
  return faults;
}

const outlineOfFocused = (app) =>
  app.script("const e = document.activeElement; return [e.tagName.toLowerCase(), getComputedStyle(e).outlineStyle]");

async function pressKeys(app, keys) {
  const actions = keys.flatMap(([key, ...held]) => [
    ...held.map((value) => ({ type: "keyDown", value })),
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    ...held.map((value) => ({ type: "keyUp", value })),
  ]);
  await app.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.command("DELETE", "/actions");
}

test("the device page at 1280 and 1100 px, connected and not, in English and in French with the fallback font", () =>
  withProfile(async (profile) => {
    const faults = [];
    let app = await profile.launch({ binary: SIM_APP });
    await openDevicePage(app);
    faults.push(...(await walkDevicePage(app, "en")));

    // A drop-down clicked open with the mouse shows no keyboard ring; reached with the keyboard, it does.
    await waitFor(() => app.script(click(".connection-right .button:last-child")), { what: "the shifter's connect button" });
    await waitFor(() => app.script(click(".tab-strip .tab", 0)), { what: "the General tab" });
    await waitFor(() => app.script("return !document.querySelector('.tab-content').disabled"), { what: "the shifter's settings read", timeout: 60000 });
    await app.script(`${click(".autostart-card .button.secondary")}`);
    await app.script("document.querySelector('.startup-card select').scrollIntoView({ block: 'center' })");
    const select = (await app.command("POST", "/element", { using: "css selector", value: ".startup-card select" }))[ELEMENT];
    await app.command("POST", `/element/${select}/click`, {});
    await settle(app);
    const clicked = await outlineOfFocused(app);
    if (clicked.join() !== "select,none") faults.push(`en: a drop-down opened with the mouse leaves ${clicked.join(" with outline ")}`);
    await pressKeys(app, [["\uE004"], ["\uE004", "\uE008"]]);
    await settle(app);
    const keyed = await outlineOfFocused(app);
    if (keyed.join() !== "select,solid") faults.push(`en: a drop-down reached with Tab and Shift+Tab leaves ${keyed.join(" with outline ")}`);

    // French in the wider fallback font, with a shifter that has no buttons.
    await app.script(`localStorage.setItem(${JSON.stringify(LOCALE_KEY)}, "fr")`);
    await app.close();
    app = await profile.launch({ binary: SIM_APP, env: { FONTCONFIG_FILE: NO_INTER, QUORVEL_SIM_UNITS: "shifter-kessa,handbrake-dorva" } });
    await waitFor(async () => (await app.script("return document.documentElement.lang")) === "fr", { what: "the page in French" });
    await openDevicePage(app);
    faults.push(...(await walkDevicePage(app, "fr fallback font")));
    await app.close();

    for (const fault of faults) console.log(`# ${fault}`);
    assert.equal(faults.length, 0, `${faults.length} places on the device page do not look finished (listed above)`);
  }));
