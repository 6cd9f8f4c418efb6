// The name printed on the shifter picture's front face, in the real window with no unit connected: the
// placeholder name in each language stays on the face (x 150 to 284) on the garage's stage, its line-up card
// and the device page's live card, and only a name too wide for the face is pressed to fit it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, SIM_APP, waitFor } from "./harness.mjs";

const LANGUAGES = ["en", "es", "fr", "id", "zh"];
const WIDTHS = [1280, 1100];
const FACE = { left: 150, right: 284 };

// Each shown name's drawn box, and the box it has when drawn as it is (without the fitting).
function namesInPage() {
  return [...document.querySelectorAll("svg.device-art:not(.handbrake-art) > text")]
    .filter((text) => text.getBoundingClientRect().width > 0)
    .map((text) => {
      const drawn = text.getBBox();
      const fitting = ["textLength", "lengthAdjust"].map((name) => [name, text.getAttribute(name)]);
      for (const [name] of fitting) text.removeAttribute(name);
      const natural = text.getBBox();
      for (const [name, value] of fitting) if (value !== null) text.setAttribute(name, value);
      return {
        where: text.closest(".stage, .lineup-card, .live-art")?.className ?? "elsewhere",
        text: text.textContent,
        left: drawn.x,
        right: drawn.x + drawn.width,
        pressed: text.hasAttribute("textLength"),
        natural: natural.width,
      };
    });
}

function faultsOf(names, where) {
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

const settle = (app) =>
  app.asyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 80)));");

test("no unit: the placeholder name stays on the shifter's face in every language, on every screen that draws it", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "" } });
    const faults = [];
    const seen = new Set();
    for (const language of LANGUAGES) {
      await app.script(`localStorage.setItem("quorvel:locale:v1", arguments[0]); location.reload();`, language);
      await waitFor(async () => (await app.script("return document.documentElement.lang")) === language, { what: `the page in ${language}` });
      const screens = [
        ["garage", ".garage .stage .device-art", null],
        ["device page", ".live-art .device-art", ".stage-caption .button.primary"],
      ];
      for (const [screen, shown, open] of screens) {
        if (open) await app.script(`document.querySelector(${JSON.stringify(open)}).click()`);
        await waitFor(() => app.script(`return !!document.querySelector(${JSON.stringify(shown)})`), { what: `${language} ${screen}` });
        for (const width of WIDTHS) {
          await app.command("POST", "/window/rect", { width, height: 800 });
          await waitFor(async () => (await app.script("return window.innerWidth")) === width, { what: `the window at ${width} px` });
          await settle(app);
          const names = await app.script(`return (${namesInPage})()`);
          assert.ok(names.length > 0, `${language} ${screen} shows the shifter's name`);
          faults.push(...faultsOf(names, `${language} ${width} ${screen}`));
          for (const name of names) seen.add(name.pressed ? "pressed" : "as it is");
        }
      }
    }
    await app.close();
    assert.deepEqual(faults, []);
    // Both ways are walked: names pressed to fit (the Latin ones) and one drawn as it is (the Chinese one).
    assert.deepEqual([...seen].sort(), ["as it is", "pressed"]);
  }));
