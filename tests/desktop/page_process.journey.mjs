// The window outlives its page process (the web engine's WebKitWebProcess child of the app). Whatever
// ends it, killed or stopped answering, the app loads the page again: a new page on the garage, in which
// both units connect as at start-up; a firmware flash under way runs to its end. Pages that keep ending
// at once are not started again without end: the window says so itself and offers to try again.
// WebDriver's session ends with the page process, so these journeys watch from outside (the process
// tree, the app's standard error, the X screen) and attach a new session to the running app.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { lstat, mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { encodePng } from "../common/png.mjs";
import { SIM_APP, pageOf, sleep, startWindowManager, waitFor, withProfile } from "./harness.mjs";
import { isAlive } from "./processes.mjs";
import {
  ENDED,
  backOnTheGarage,
  garageWithUnits,
  gone,
  newPageProcess,
  pageLines,
  portTaken,
  reloading,
  showingMessage,
  stoppedPageReplaced,
  unitPorts,
} from "./pageRestart.mjs";
import { UID, UPDATABLE_UNITS, bothConnected, onTheGarage, startShifterUpdate, updatedAndLive } from "./units.mjs";
import { geometry, pressKey, screenImage, windowNamed } from "./x11.mjs";

const APP_NAME = "Quorvel Control Center";
const SHOTS = process.env.QUORVEL_SCREENSHOTS;
// A page that ends sooner than this after its start ends "at once"; three such ends in a row stop the
// loading.
const QUICK_END_MS = 30000;
// How long a window that gave up shows no new page process, for this journey to call it stopped.
const GIVEN_UP_MS = 15000;

// A window manager, as on a desktop: it minimizes the window of an autostarted launch, and gives the
// window the keyboard.
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
});
after(() => stopWindowManager?.());

const launch = (profile, options = {}) => profile.launch({ binary: SIM_APP, attach: true, ...options });

/**
 * What keeps the window's picture from showing a message of the window's own in place of the page: the
 * page fills the window edge to edge (its rail, its header), a message is a block of text and a button
 * with margins all around.
 */
function messageFaults({ width, height, data }) {
  const colour = (i) => (data[i * 3] << 16) | (data[i * 3 + 1] << 8) | data[i * 3 + 2];
  const counts = new Map();
  for (let i = 0; i < width * height; i++) counts.set(colour(i), (counts.get(colour(i)) ?? 0) + 1);
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const differs = (i) =>
    [16, 8, 0].some((shift) => Math.abs(((colour(i) >> shift) & 0xff) - ((background >> shift) & 0xff)) > 40);
  const ink = { left: width, top: height, right: -1, bottom: -1 };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!differs(y * width + x)) continue;
      ink.left = Math.min(ink.left, x);
      ink.right = Math.max(ink.right, x);
      ink.top = Math.min(ink.top, y);
      ink.bottom = Math.max(ink.bottom, y);
    }
  }
  if (ink.right < 0) return ["the window shows nothing but its background"];
  const margin = (size) => Math.round(size * 0.05);
  if (ink.left < margin(width) || ink.right >= width - margin(width) || ink.top < margin(height) || ink.bottom >= height - margin(height)) {
    return [`what the window shows reaches its edges, as the page does (drawn in ${JSON.stringify(ink)} of ${width}×${height})`];
  }
  return [];
}

/** Kills the page process and waits for the next one: answers its id. */
async function killed(app, pid, after) {
  process.kill(pid, "SIGKILL");
  return newPageProcess(app, [pid], after);
}

test("a page process killed on another page: the window loads the page again, on the garage, with both units live", () =>
  withProfile(async (profile) => {
    const app = await launch(profile);
    const page = pageOf(app);
    await garageWithUnits(app, page, "at start");
    await page.click("Your driving", ".rail");
    await page.untilText("h1", "Your driving");

    const old = await app.pageProcess();
    await killed(app, old, "after the page process was killed");
    await gone(old, "the killed page process");
    assert.deepEqual(pageLines(app), [reloading(ENDED.crashed)]);
    await backOnTheGarage(app, "after the page process was killed");
    await app.close();
  }));

test("a page process that stops answering in a minimized window is ended and the page loaded again, with no input", () =>
  withProfile(async (profile) => {
    // Started minimized, as with the user's sign-in.
    const app = await launch(profile, { args: ["--autostart"] });
    const page = pageOf(app);
    await waitFor(async () => (await app.script("return document.visibilityState")) === "hidden", {
      what: "the window minimized",
    });
    await onTheGarage(app, page, "at start");
    await stoppedPageReplaced(app);
    assert.equal(await app.script("return document.visibilityState"), "hidden", "the window stays minimized");
    await app.close();
  }));

test("pages that end at once three times in a row are not started again: the window says so, frees the units, and Try again starts afresh", () =>
  withProfile(async (profile) => {
    const app = await launch(profile);
    const main = await windowNamed(APP_NAME);
    const ports = (await unitPorts(app)).map((port) => port.portName);
    const crashedLines = (count) => Array(count).fill(reloading(ENDED.crashed));

    // Two pages end at once; the third runs past the quick-end time, and its end starts the count again.
    let pid = await app.pageProcess();
    pid = await killed(app, pid, "after the first quick end");
    pid = await killed(app, pid, "after the second quick end");
    await app.reattach();
    const loaded = Date.now();
    await garageWithUnits(app, pageOf(app), "after two quick ends");
    await sleep(QUICK_END_MS + 1000 - (Date.now() - loaded));
    pid = await killed(app, pid, "after a page that ran past the quick-end time ended");
    assert.deepEqual(pageLines(app), crashedLines(3));

    // Three in a row, the third once it has connected both units, so that the window has ports to free.
    pid = await killed(app, pid, "after the first quick end in a row");
    pid = await killed(app, pid, "after the second quick end in a row");
    const third = Date.now();
    await app.reattach({ timeout: QUICK_END_MS / 2 });
    await waitFor(async () => (await bothConnected(pageOf(app))) && (await portTaken(ports[0])) && (await portTaken(ports[1])), {
      what: "both units connected by the third page in a row, well within its quick-end time",
      timeout: QUICK_END_MS - 5000 - (Date.now() - third),
    });
    process.kill(pid, "SIGKILL");
    await gone(pid, "the third page process in a row");
    const givenUp = Date.now();
    while (Date.now() - givenUp < GIVEN_UP_MS) {
      assert.deepEqual(await app.pageProcesses(), [], "no page process after three quick ends in a row");
      await sleep(250);
    }
    assert.ok(await isAlive(app.pid), "the app runs on");
    assert.deepEqual(pageLines(app), [...crashedLines(5), showingMessage(ENDED.crashed)]);
    assert.deepEqual(await Promise.all(ports.map(portTaken)), [false, false], "the units' ports are free");

    // The window shows its own message in place of the page.
    const picture = await screenImage(await geometry(main), [main]);
    if (SHOTS) {
      await mkdir(SHOTS, { recursive: true });
      await writeFile(join(SHOTS, "page-process-message.png"), encodePng(picture));
    }
    assert.deepEqual(messageFaults(picture), []);

    // Try again has the keyboard: Return starts a new page, and the count from zero.
    await pressKey("Return", main);
    pid = await newPageProcess(app, [], "after Try again");
    await backOnTheGarage(app, "after Try again");
    await killed(app, pid, "after a quick end following Try again");
    assert.deepEqual(pageLines(app), [...crashedLines(5), showingMessage(ENDED.crashed), reloading(ENDED.crashed)]);
    await app.close();
  }));

test("a flash writing when the page process is killed runs to its end, and the new page connects the updated shifter", () =>
  withProfile(async (profile) => {
    const app = await launch(profile, { env: { QUORVEL_SIM_UNITS: UPDATABLE_UNITS } });
    const page = pageOf(app);
    const shifterPort = (await unitPorts(app)).find((port) => port.serialNumber === UID).portName;
    // The page records the first block written, and tells whoever waits for it.
    await startShifterUpdate(
      app,
      page,
      `if (payload.stage !== "writing" || payload.done < 1 || window.__writing) return;
       window.__writing = payload;
       window.__onWriting?.(payload);`,
    );
    const writing = await app.asyncScript(
      "const done = arguments[0]; if (window.__writing) done(window.__writing); else window.__onWriting = done;",
    );
    const old = await app.pageProcess();
    process.kill(old, "SIGKILL");
    assert.ok(writing.done < writing.total, JSON.stringify(writing));
    // Still in its updater: its serial port comes back only when the flash has ended.
    assert.equal(await lstat(shifterPort).catch(() => null), null, "the shifter away in its updater");

    await newPageProcess(app, [old], "after the page process was killed during the flash");
    assert.deepEqual(pageLines(app), [reloading(ENDED.crashed)]);
    await app.reattach();
    await onTheGarage(app, pageOf(app), "after the page process was killed during the flash");
    await updatedAndLive(app, pageOf(app), "after the page process was killed during the flash");
    await app.close();
  }));
