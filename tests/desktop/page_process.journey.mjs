// The window outlives its page process (the web engine's WebKitWebProcess child of the app). Whatever
// ends it, killed or stopped answering, the app loads the page again: a new page on the garage, in which
// both units connect as at start-up; a firmware flash under way runs to its end. Pages that keep ending
// at once are not started again without end: the window says so itself and offers to try again.
// WebDriver's session ends with the page process, so these journeys watch from outside (the process
// tree, the app's standard error, the X screen) and attach a new session to the running app.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { lstat } from "node:fs/promises";
import { SIM_APP, pageOf, sleep, startWindowManager, waitFor, withProfile } from "./harness.mjs";
import { isAlive } from "./processes.mjs";
import {
  ENDED,
  assertPageLines,
  backOnTheGarage,
  garageWithUnits,
  gone,
  newPageProcess,
  pageUp,
  portTaken,
  reloading,
  showingMessage,
  stoppedPageReplaced,
  unitPorts,
} from "./pageRestart.mjs";
import { UID, UPDATABLE_UNITS, bothConnected, onTheGarage, startShifterUpdate, updatedAndLive } from "./units.mjs";
import { clickAt, geometry, pressKey, saveScreenImage, windowImage, windowNamed } from "./x11.mjs";

const APP_NAME = "Quorvel Control Center";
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
 * page fills the window to its edges (its rail down the left side, its status line along the bottom), a
 * message is a block of text and a button clear of them.
 */
function messageFaults({ width, height, data }) {
  const colour = (i) => data.readUIntBE(i * 3, 3);
  const counts = new Map();
  for (let i = 0; i < width * height; i++) counts.set(colour(i), (counts.get(colour(i)) ?? 0) + 1);
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const drawn = (i) => [0, 1, 2].some((c) => Math.abs(data[i * 3 + c] - ((background >> (16 - 8 * c)) & 0xff)) > 40);
  const ink = { left: width, right: -1, bottom: -1 };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!drawn(y * width + x)) continue;
      ink.left = Math.min(ink.left, x);
      ink.right = Math.max(ink.right, x);
      ink.bottom = Math.max(ink.bottom, y);
    }
  }
  if (ink.right < 0) return ["the window shows nothing but its background"];
  const clear = Math.round(Math.min(width, height) * 0.05);
  if (ink.left < clear || ink.right >= width - clear || ink.bottom >= height - clear) {
    return [`the window is drawn up to its sides or bottom, as the page is (at ${JSON.stringify(ink)} of ${width}×${height})`];
  }
  return [];
}

/** The middle of the message's button in its picture: the one part drawn in a strong colour. */
function buttonIn({ width, height, data }) {
  const box = { left: width, top: height, right: -1, bottom: -1 };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const rgb = data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
      if (Math.max(...rgb) - Math.min(...rgb) < 100) continue;
      Object.assign(box, { left: Math.min(box.left, x), top: Math.min(box.top, y), right: Math.max(box.right, x), bottom: Math.max(box.bottom, y) });
    }
  }
  assert.ok(box.right >= 0, "a button in the message");
  return { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
}

/** Waits until the window shows its message in place of the page; saves the picture as name (the last
 * one seen, when the message never shows) and answers it. */
async function messageShown(window, name) {
  let picture;
  let faults;
  const shown = await waitFor(
    async () => {
      picture = await windowImage(window);
      faults = messageFaults(picture);
      return faults.length === 0;
    },
    { what: "the window's message", timeout: 10000, interval: 500 },
  ).catch((error) => error);
  await saveScreenImage(name, picture);
  if (shown instanceof Error) throw new Error(`${shown.message}: ${faults}`);
  return picture;
}

/** Kills the page process once its page has loaded, as a crash would. */
async function kill(app, pid) {
  await pageUp(app);
  process.kill(pid, "SIGKILL");
}

/** Kills the page process (see kill) and waits for the next one: answers its id. */
async function killed(app, pid, after) {
  await kill(app, pid);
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
    assertPageLines(app, [reloading(ENDED.crashed)]);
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
    assertPageLines(app, crashedLines(3));

    // Three in a row, the third once it has connected both units, so that the window has ports to free.
    pid = await killed(app, pid, "after the first quick end in a row");
    pid = await killed(app, pid, "after the second quick end in a row");
    // Its end must reach the app within the quick-end time of its start: the session and the units share
    // that time, less a margin for the kill.
    const killBy = Date.now() + QUICK_END_MS - 5000;
    await app.reattach({ timeout: killBy - Date.now() });
    await waitFor(async () => (await bothConnected(pageOf(app))) && (await portTaken(ports[0])) && (await portTaken(ports[1])), {
      what: "both units connected by the third page in a row, well within its quick-end time",
      timeout: killBy - Date.now(),
    });
    await kill(app, pid);
    await gone(pid, "the third page process in a row");
    const givenUp = Date.now();
    while (Date.now() - givenUp < GIVEN_UP_MS) {
      assert.deepEqual(await app.pageProcesses(), [], "no page process after three quick ends in a row");
      await sleep(250);
    }
    assert.ok(await isAlive(app.pid), "the app runs on");
    assertPageLines(app, [...crashedLines(5), showingMessage(ENDED.crashed)]);
    assert.deepEqual(await Promise.all(ports.map(portTaken)), [false, false], "the units' ports are free");

    await messageShown(main, "page-process-message");

    // Try again has the keyboard: Return starts a new page, and the count from zero: three more quick ends
    // in a row bring the message back.
    await pressKey("Return", main);
    pid = await newPageProcess(app, [], "after Try again with Return");
    await backOnTheGarage(app, "after Try again with Return");
    pid = await killed(app, pid, "after a quick end following Try again");
    pid = await killed(app, pid, "after a second quick end following Try again");
    await kill(app, pid);
    await gone(pid, "the third page process in a row after Try again");
    const message = await messageShown(main, "page-process-message-again");
    assert.deepEqual(await app.pageProcesses(), [], "no page process after three quick ends in a row");
    const twice = [...crashedLines(5), showingMessage(ENDED.crashed), ...crashedLines(2), showingMessage(ENDED.crashed)];
    assertPageLines(app, twice);

    // A click on Try again.
    const button = buttonIn(message);
    const origin = await geometry(main);
    await clickAt(origin.x + button.x, origin.y + button.y);
    await newPageProcess(app, [], "after a click on Try again");
    await backOnTheGarage(app, "after a click on Try again");
    assertPageLines(app, twice);
    await app.close();
  }));

// Launches the app with a shifter on older firmware, starts its update, and kills the page process as the
// first block is written. Answers the app, or null when the flash had ended by then: it writes for about
// 0.6 s, and on a busy machine the news of its first block may come later than that.
async function killedWhileWriting(profile) {
  const app = await launch(profile, { env: { QUORVEL_SIM_UNITS: UPDATABLE_UNITS } });
  const page = pageOf(app);
  const shifterPort = (await unitPorts(app)).find((port) => port.serialNumber === UID).portName;
  const pid = await app.pageProcess();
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
  process.kill(pid, "SIGKILL");
  // Still in its updater: its serial port comes back when the flash has ended.
  const away = (await lstat(shifterPort).catch(() => null)) === null;
  if (!away || writing.done === writing.total) {
    await app.close();
    return null;
  }
  await newPageProcess(app, [pid], "after the page process was killed during the flash");
  return app;
}

test("a flash writing when the page process is killed runs to its end, and the new page connects the updated shifter", (t) =>
  withProfile(async (profile) => {
    let app;
    for (let attempt = 1; !(app = await killedWhileWriting(profile)); attempt++) {
      assert.ok(attempt < 3, "the flash had ended when the page process was killed, in three launches");
      t.diagnostic(`launch ${attempt}: the flash had ended when the page process was killed`);
    }
    assertPageLines(app, [reloading(ENDED.crashed)]);
    await app.reattach();
    const after = "after the page process was killed during the flash";
    await onTheGarage(app, pageOf(app), after);
    await updatedAndLive(app, pageOf(app), after);
    await app.close();
  }));
