// Texts that must fit where the garage puts them, measured in the real window in each language at both
// window sizes: the shifter's name on its picture's front face (also on the device page), the input
// monitor's heading with its state beside it, and the shift-mode help without a word or character left
// alone on its last line; with Inter and with the fallback font, offline and with units connected.
import { test } from "node:test";
import assert from "node:assert/strict";
import { NO_INTER, SIM_APP, clickScript, resize, waitFor, withProfile } from "./harness.mjs";

const LANGUAGES = ["en", "es", "fr", "zh", "id"];
const WIDTHS = [1280, 1100];
const FACE = { left: 150, right: 284 };
const NO_UNITS = "";
const SIM_DEFAULT_UNITS = undefined;

function launch(profile, { units, font }) {
  const env = { ...(units !== undefined && { QUORVEL_SIM_UNITS: units }), ...(font === "dejavu" && { FONTCONFIG_FILE: NO_INTER }) };
  return profile.launch({ binary: SIM_APP, env });
}

const clickIn = (app, selector) => waitFor(() => app.script(clickScript(selector)), { what: selector });

/** Switches the language as a user does, on the help page, and comes back to the garage. */
async function showLanguage(app, language) {
  await clickIn(app, ".rail-foot .rail-button");
  await waitFor(
    () =>
      app.script(
        `const b = [...document.querySelectorAll(".language-button")].find((b) => b.querySelector(".language-code")?.textContent === arguments[0]);
         if (!b) return false; b.click(); return true;`,
        language,
      ),
    { what: `the ${language} button` },
  );
  await waitFor(async () => (await app.script("return document.documentElement.lang")) === language, { what: `the page in ${language}` });
  await clickIn(app, ".rail .rail-button");
  await waitFor(() => app.script("return !!document.querySelector('.garage .monitor')"), { what: "the garage" });
}

async function atEachWidth(app, measure) {
  for (const width of WIDTHS) {
    await resize(app, width);
    await measure(width);
  }
}

// ---- run in the page ----

// Each shown shifter name's drawn box, and its width when drawn as it is (without the fitting).
function namesInPage() {
  return [...document.querySelectorAll("svg.device-art:not(.handbrake-art) > text")]
    .filter((text) => text.getBoundingClientRect().width > 0)
    .map((text) => {
      const drawn = text.getBBox();
      const fitting = ["textLength", "lengthAdjust"].map((name) => [name, text.getAttribute(name)]);
      for (const [name] of fitting) text.removeAttribute(name);
      const natural = text.getBBox().width;
      for (const [name, value] of fitting) if (value !== null) text.setAttribute(name, value);
      return {
        where: text.closest(".stage, .lineup-card, .live-art")?.classList[0] ?? "elsewhere",
        text: text.textContent,
        left: drawn.x,
        right: drawn.x + drawn.width,
        pressed: text.hasAttribute("textLength"),
        natural,
      };
    });
}

// The garage's side-card texts: the monitor's heading and state, and the shift-mode help's lines.
function sideTextsInPage() {
  const box = (selector) => document.querySelector(selector).getBoundingClientRect();
  const heading = box(".monitor .side-card-head h3");
  const state = box(".monitor .side-card-head .small-label");
  const text = document.querySelector(".mode-card .help").firstChild;
  const lines = [];
  const range = document.createRange();
  for (let i = 0; i < text.length; i++) {
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    const top = range.getBoundingClientRect().top;
    if (lines.length === 0 || Math.abs(top - lines.at(-1).top) > 2) lines.push({ top, text: "" });
    lines.at(-1).text += text.data[i];
  }
  return {
    state: document.querySelector(".monitor .small-label").textContent,
    beside: state.left >= heading.right - 0.5 && state.top < heading.bottom && state.bottom > heading.top,
    heading: [heading.left, heading.top, heading.right, heading.bottom].map(Math.round),
    stateBox: [state.left, state.top, state.right, state.bottom].map(Math.round),
    help: lines.map((line) => line.text.trim()),
  };
}

// ---- checks ----

function nameFaults(names, where) {
  const faults = [];
  for (const name of names) {
    const place = `${where}, ${name.where}: "${name.text}"`;
    if (name.left < FACE.left - 0.5 || name.right > FACE.right + 0.5) {
      faults.push(`${place} runs from x ${Math.round(name.left)} to ${Math.round(name.right)}`);
    }
    // Pressing a name that fits would stretch it.
    if (name.pressed && name.natural <= name.right - name.left) faults.push(`${place} is stretched to the face`);
  }
  return faults;
}

/** A last line of one word, or of one character where the language writes without spaces. */
const alone = (line) => (/\p{Script=Han}/u.test(line) ? [...line].length === 1 : !/\s/.test(line));

function sideFaults(side, where) {
  const faults = [];
  if (!side.beside) faults.push(`${where}: the monitor's state "${side.state}" ${side.stateBox} is not beside its heading ${side.heading}`);
  if (side.help.length > 1 && alone(side.help.at(-1))) faults.push(`${where}: the shift-mode help ends with "${side.help.at(-1)}" alone`);
  return faults;
}

// ---- journeys ----

test("no unit: the placeholder name stays on the shifter's face in every language, on every screen that draws it", () =>
  withProfile(async (profile) => {
    const app = await launch(profile, { units: NO_UNITS, font: "inter" });
    const faults = [];
    const seen = new Set();
    for (const language of LANGUAGES) {
      await showLanguage(app, language);
      const screens = [
        ["garage", ".garage .stage .device-art", null],
        ["device page", ".live-art .device-art", ".stage-caption .button.primary"],
      ];
      for (const [screen, shown, open] of screens) {
        if (open) await clickIn(app, open);
        await waitFor(() => app.script(`return !!document.querySelector(${JSON.stringify(shown)})`), { what: `${language} ${screen}` });
        await atEachWidth(app, async (width) => {
          const names = await app.script(`return (${namesInPage})()`);
          assert.ok(names.length > 0, `${language} ${screen} shows the shifter's name`);
          faults.push(...nameFaults(names, `${language} ${width} ${screen}`));
          for (const name of names) seen.add(name.pressed ? "pressed" : "as it is");
        });
      }
    }
    assert.deepEqual(faults, []);
    // Both ways are walked: names pressed to fit (the Latin ones) and one drawn as it is (the Chinese one).
    assert.deepEqual([...seen].sort(), ["as it is", "pressed"]);
  }));

test("the monitor's state beside its heading and the shift-mode help's last line, offline and live, with each font", () =>
  withProfile(async (profile) => {
    const faults = [];
    for (const font of ["inter", "dejavu"]) {
      for (const units of [NO_UNITS, SIM_DEFAULT_UNITS]) {
        const app = await launch(profile, { units, font });
        for (const language of LANGUAGES) {
          await showLanguage(app, language);
          const live = units !== NO_UNITS;
          if (live) await waitFor(() => app.script("return !!document.querySelector('.garage .stage .pill.online')"), { what: "the shifter" });
          await atEachWidth(app, async (width) => {
            const side = await app.script(`return (${sideTextsInPage})()`);
            faults.push(...sideFaults(side, `${font} ${live ? "live" : "offline"} ${language} ${width}`));
          });
        }
        await app.close();
      }
    }
    assert.deepEqual(faults, []);
  }));

test("both units: the handbrake's stage tells about the handbrake, named by its model, the side column about the shifter", () =>
  withProfile(async (profile) => {
    const app = await launch(profile, { units: "shifter-dorva,handbrake-kessa", font: "inter" });
    await waitFor(() => app.script("return document.querySelectorAll('.lineup-card .status-dot.online').length === 2"), { what: "both units" });
    const garage = () =>
      app.script(
        `const text = (s) => document.querySelector(s).textContent;
         return { pill: text(".stage-top .pill"), lit: !!document.querySelector(".stage-top .pill.online"),
                  port: text(".specs dd"), state: text(".monitor .small-label"), gear: text("[data-testid=gear-figure]") };`,
      );
    const shifterStage = await garage();
    await clickIn(app, ".lineup-card:nth-child(2)");
    await waitFor(() => app.script("return !!document.querySelector('.lineup-card.selected:nth-child(2)')"), { what: "the handbrake's stage" });
    const handbrakeStage = await garage();
    const { port, ...rest } = handbrakeStage;
    assert.deepEqual(rest, { pill: "Connected", lit: true, state: "LIVE", gear: "N" });
    assert.ok(![shifterStage.port, "USB"].includes(port), `the handbrake's stage names its own port, not ${port}`);
    // A Pelka unit is named Pelka on its stage (heading and accessible name) and line-up card, as on the device page.
    const names = () =>
      app.script(
        `return [document.querySelector(".stage").getAttribute("aria-label"),
                 ...[".stage-caption h3", ".lineup-card:nth-child(2) strong"].map((s) => document.querySelector(s).textContent)];`,
      );
    const pelka = Array(3).fill("Quorvel Handbrake Pelka");
    // Given the time its identity takes to read; then the names as they stand.
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(pelka), { timeout: 5000 }).catch(() => undefined);
    assert.deepEqual(await names(), pelka);
  }));
