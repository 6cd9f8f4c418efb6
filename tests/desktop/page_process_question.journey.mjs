// A question the page asks in the app's own dialog holds the page's script until it is answered: that is
// no hang. Left open for two minutes it ends nothing and nothing is written to standard error; Escape
// answers it and the page goes on, with nothing restored. The same page stopped afterwards is ended and
// loaded again, so the app was watching all along. (The journey of its own, beside the other page
// process journeys, for its two minutes.)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { SIM_APP, pageOf, sleep, startWindowManager, waitFor, withProfile } from "./harness.mjs";
import { isAlive } from "./processes.mjs";
import { assertPageLines, garageWithUnits, stoppedPageReplaced } from "./pageRestart.mjs";
import { SHIFTER } from "./units.mjs";
import { BUTTON, click, pointAt, pressKey, windowNamed, windowsTransientFor } from "./x11.mjs";

const APP_NAME = "Quorvel Control Center";
const OPEN_FOR_MS = 120000;
// What the shifter is told to load its factory settings with.
const LOAD_DEFAULTS = "D";

// A window manager, as on a desktop: it gives the dialog the keyboard.
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
});
after(() => stopWindowManager?.());

test("a question left open for two minutes ends nothing: Escape answers it and the page goes on", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, attach: true });
    const page = pageOf(app);
    const main = await windowNamed(APP_NAME);
    await garageWithUnits(app, page, "at start");
    await page.click("Not now"); // the start-up question, in the way of the danger zone
    await page.click("Tune device", ".stage");
    await page.untilText(".device-status", /^CONNECTED · /);
    await page.untilText(".save-button", "Saved");
    await page.choose("Start in", "1");
    await page.until("the edit", async () => (await page.value("Start in")) === "1");

    // Restore, clicked with the mouse: the page waits in its question, outside any WebDriver call.
    const restore = await app.script(
      `return [...document.querySelectorAll(".page-area button")].findIndex((b) => b.textContent.trim() === "Restore")`,
    );
    assert.notEqual(restore, -1, "a Restore button");
    await pointAt(app, ".page-area button", restore);
    const pid = await app.pageProcess();
    await click(BUTTON.left);
    const [dialog] = await waitFor(async () => {
      const found = await windowsTransientFor(main);
      return found.length > 0 && found;
    }, { what: "the question in a dialog above the main window", timeout: 15000 });
    assert.equal(dialog.title, APP_NAME);

    const opened = Date.now();
    while (Date.now() - opened < OPEN_FOR_MS) {
      assert.deepEqual(await app.pageProcesses(), [pid], "the same page process");
      assert.ok(await isAlive(pid), "the page process runs");
      assertPageLines(app, [], "nothing said of the page process");
      assert.deepEqual((await windowsTransientFor(main)).map((window) => window.id), [dialog.id], "the question still open");
      await sleep(1000);
    }

    await pressKey("Escape", dialog.id);
    await waitFor(async () => (await windowsTransientFor(main)).length === 0, { what: "the dialog to close on Escape", timeout: 15000 });
    // The same session: the page answers, with the edit kept and nothing sent to the unit.
    await page.until("the page answering", async () => (await page.value("Start in")) === "1");
    assert.equal(await page.text(".save-button"), "Save to device");
    const { ok, value } = await app.invoke("test_sim_unit", { index: SHIFTER });
    assert.ok(ok);
    assert.deepEqual(value.received.filter((line) => line === LOAD_DEFAULTS), [], "nothing restored");
    assert.deepEqual(await app.pageProcesses(), [pid]);

    await stoppedPageReplaced(app);
    await app.close();
  }));
