// The page's questions in the real window: Restore on each unit and Reset stats ask in a dialog of the app's
// own, a window of its own above the main one, titled with the app's name (never "JavaScript" or the page's
// address). Clicked and answered with the mouse and keys through the X server (XTest), as a user does:
// Escape is Cancel and changes nothing, Return is OK.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { drivingFiguresInPage, sampleStats } from "../common/drivingSample.mjs";
import { SIM_APP, pageOf, resize, settle, startWindowManager, waitFor, withProfile } from "./harness.mjs";
import { clickAt, geometry, pressKey, saveScreenImage, screenImage, windowNamed, windowsTransientFor } from "./x11.mjs";

const APP_NAME = "Quorvel Control Center";
const RESTORED = "Factory settings loaded — save to device to keep them";
const STATS_KEY = "quorvel:driving-stats:v1";
const AUTOSTART_ASKED_KEY = "quorvel:autostart-asked:v1";
const SHIFTER = 0;
const HANDBRAKE = 1;
// What both units are told to load their factory settings with.
const LOAD_DEFAULTS = "D";

// A window manager, as on a desktop: it frames the dialog under its title.
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
});
after(() => stopWindowManager?.());

/** Clicks the enabled button whose text is name, inside scope, with the mouse once nothing covers it: the
 * page's question must not wait inside a WebDriver call. */
async function clickButton(app, window, name, scope = ".page-area") {
  const centre = await waitFor(
    () =>
      app.script(
        `const [name, scope] = arguments;
         const button = [...document.querySelectorAll(scope + " button")].find((b) => b.textContent.trim() === name && !b.disabled);
         if (!button) return false;
         button.scrollIntoView({ block: "center" });
         const box = button.getBoundingClientRect();
         const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
         return button.contains(document.elementFromPoint(centre.x, centre.y)) && centre;`,
        name,
        scope,
      ),
    { what: `an enabled button "${name}"` },
  );
  const origin = await geometry(window);
  await clickAt(origin.x + centre.x, origin.y + centre.y);
}

/**
 * Waits for the page's question in a window of its own above the main window, checks its title, presses
 * key in it and waits until it has gone. With shot, first saves a picture of it over the main window.
 */
async function answer(main, key, shot) {
  const dialogs = await waitFor(async () => {
    const found = await windowsTransientFor(main);
    return found.length > 0 && found;
  }, { what: "a dialog window above the main window", timeout: 15000 });
  assert.equal(dialogs.length, 1, JSON.stringify(dialogs));
  const [dialog] = dialogs;
  assert.equal(dialog.title, APP_NAME);
  assert.doesNotMatch(dialog.title, /JavaScript|quorvel:|localhost/);
  if (shot && process.env.QUORVEL_SCREENSHOTS) {
    // Once the dialog has drawn itself, with the window manager's frames and titles around both windows.
    const drawn = await geometry(dialog.id);
    await waitFor(async () => (await screenImage(drawn, [dialog.id])).data.some((channel) => channel > 0), { what: "the dialog drawn" });
    const area = await geometry(main);
    const frame = { x: area.x - 30, y: area.y - 30, width: area.width + 60, height: area.height + 60 };
    const picture = await screenImage(frame, [main, dialog.id]);
    await saveScreenImage(`dialog-${shot}`, picture);
  }
  await pressKey(key, dialog.id);
  await waitFor(async () => (await windowsTransientFor(main)).length === 0, { what: `the dialog to close on ${key}`, timeout: 15000 });
}

// Each unit's Restore: an edit the restore would undo, made unsaved, and the value restored.
const UNITS = [
  {
    unit: "shifter",
    index: SHIFTER,
    open: (page) => page.click("Tune device"),
    field: "Start in",
    edit: (app, page) => page.choose("Start in", "1"),
    edited: "1",
  },
  {
    unit: "handbrake",
    index: HANDBRAKE,
    open: (page) => page.click("Quorvel Handbrake Dorva", ".rail"),
    field: "Rest (0%)",
    edit: async (app, page) => {
      await app.invoke("test_sim_sensor", { index: HANDBRAKE, raw: 1700 });
      await page.untilText(".travel-raw", "raw 1700");
      await page.click("Use current");
    },
    edited: "1700",
  },
];

test("Restore asks in a dialog of the app's own: Escape keeps the edit, Return restores the factory settings", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const page = pageOf(app);
    await resize(app, 1280);
    // The app's one window, found before it asks anything (its dialogs bear the same name).
    const main = await windowNamed(APP_NAME);
    await page.click("Not now"); // the start-up question, in the way of the danger zone
    await page.untilText(".lineup-card:nth-child(2) .lineup-status", "Connected");
    for (const { unit, index, open, field, edit, edited } of UNITS) {
      // The last unit's toast gone first, so that a toast seen is this unit's.
      await page.until("no toast", async () => (await page.text(".toast")) === null);
      await open(page);
      await page.untilText(".device-status", /^CONNECTED · /);
      await page.untilText(".save-button", "Saved");
      const factory = await page.value(field);
      await edit(app, page);
      await page.until(`the ${unit}'s edit`, async () => (await page.value(field)) === edited);
      await page.recordToasts();

      await clickButton(app, main, "Restore");
      await answer(main, "Escape", unit);
      await settle(app);
      assert.equal(await page.value(field), edited, `${unit}: Escape keeps the edit`);
      assert.equal(await page.text(".save-button"), "Save to device");
      assert.deepEqual(await app.script("return window.__toasts"), [], `${unit}: no toast after Escape`);

      await clickButton(app, main, "Restore");
      await answer(main, "Return");
      await page.toastShown(RESTORED);
      await page.until(`the ${unit}'s factory ${field}`, async () => (await page.value(field)) === factory);
      // Told once, after Return: Escape had sent nothing, however late it would have come.
      const { ok, value } = await app.invoke("test_sim_unit", { index });
      assert.ok(ok);
      assert.deepEqual(value.received.filter((line) => line === LOAD_DEFAULTS), [LOAD_DEFAULTS], `${unit}: one restore`);
      await page.click("My garage", ".rail");
    }
    await app.close();
  }));

test("Reset stats asks in the same dialog: Escape keeps the statistics, Return clears them", () =>
  withProfile(async (profile) => {
    // The stored statistics (and the start-up question answered), set in a launch of its own: the page
    // reads them as it starts.
    const stats = await sampleStats();
    let app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "" } });
    await app.script(
      "localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], '1');",
      STATS_KEY,
      JSON.stringify(stats),
      AUTOSTART_ASKED_KEY,
    );
    await app.close();

    app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "" } });
    const page = pageOf(app);
    await resize(app, 1280);
    // The app's one window, found before it asks anything (its dialogs bear the same name).
    const main = await windowNamed(APP_NAME);
    await page.click("Your driving", ".rail");
    const figures = () => app.script(`return (${drivingFiguresInPage})()`);
    const shown = await page.until("the stored sessions", async () => {
      const now = await figures();
      return now.sessions > 0 && now;
    });

    await clickButton(app, main, "Reset stats");
    await answer(main, "Escape", "reset-stats");
    await settle(app);
    assert.deepEqual(await figures(), shown, "Escape keeps the statistics");

    await clickButton(app, main, "Reset stats");
    await answer(main, "Return");
    await page.until("the statistics cleared", async () => (await figures()).sessions === 0);
    await app.close();
  }));
