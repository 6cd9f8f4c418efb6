// Steps of the journeys in which the window's page process ends while the app runs on (an app launched
// with attach): the page process seen from outside, the app's own line about it, the serial ports as
// another program finds them, and the page back on the garage with both units.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { pageOf, waitFor } from "./harness.mjs";
import { processInfo } from "./processes.mjs";
import { bothUnitsLive, onTheGarage } from "./units.mjs";

/** What the app writes to standard error when its page process has ended, and what it does then: the
 * line, or when it gives up, how the line starts and ends. */
export const ENDED = { crashed: "crashed", hung: "stopped answering for 20 s and was ended" };
export const reloading = (reason) => `page process ${reason}; loading the page again`;
export const showingMessage = (reason) =>
  new RegExp(`^page process ${reason}\\b.*; showing the message instead of loading the page again$`);

/** The app's lines about its page process so far. */
const pageLines = (app) =>
  app
    .stderr()
    .split("\n")
    .filter((line) => line.startsWith("page process"));

/** Asserts the app's lines about its page process, each a line or a pattern. */
export function assertPageLines(app, expected, what = "the app's lines about its page process") {
  const lines = pageLines(app);
  const match = (line, wanted) => (wanted instanceof RegExp ? wanted.test(line) : line === wanted);
  assert.ok(
    lines.length === expected.length && expected.every((wanted, i) => match(lines[i], wanted)),
    `${what}: ${JSON.stringify(lines, null, 1)}\nwanted: ${expected.map(String).join("\n")}`,
  );
}

/** Waits for a page process of the app that is none of `known`, and answers its id. */
export async function newPageProcess(app, known, after, timeout = 30000) {
  try {
    return await waitFor(async () => (await app.pageProcesses()).find((pid) => !known.includes(pid)), {
      what: `a new page process ${after}`,
      timeout,
    });
  } catch (error) {
    const state = app.ended === null ? `the app's page processes: [${await app.pageProcesses()}]` : `the app ended (${app.ended})`;
    throw new Error(`${error.message}; ${state}; its standard error:\n${app.stderr()}`);
  }
}

/** Waits until the app's page has loaded in its current page process: on the current session while it
 * answers, else on a new one. A page process killed before then may not have told the engine its id yet,
 * and the engine's launcher then ends the whole app (WebKitGTK's "readPIDFromPeer" error). */
export async function pageUp(app) {
  if (await app.url().then(() => true, () => false)) return;
  await app.reattach();
}

/** Waits until the process has gone (ended and reaped). */
export const gone = (pid, what) =>
  waitFor(async () => (await processInfo(pid)) === null, { what: `${what} (${pid}) gone`, timeout: 15000 });

/** The garage, with both units connected and read live. */
export async function garageWithUnits(app, page, after) {
  await onTheGarage(app, page, after);
  await bothUnitsLive(app, page, after);
}

/** A new session on the page loaded again: the garage, with both units connected and read live. */
export async function backOnTheGarage(app, after) {
  await app.reattach();
  await garageWithUnits(app, pageOf(app), after);
}

/**
 * Stops the page process (SIGSTOP) and does nothing at all: the app ends it and loads the page again, with
 * both units connected in the new page.
 */
export async function stoppedPageReplaced(app) {
  const stopped = await app.pageProcess();
  const linesBefore = pageLines(app);
  process.kill(stopped, "SIGSTOP");
  // No WebDriver command and no X input until the new page process is there.
  await newPageProcess(app, [stopped], "after the page process was stopped", 45000);
  await gone(stopped, "the stopped page process");
  assertPageLines(app, [...linesBefore, reloading(ENDED.hung)]);
  await backOnTheGarage(app, "after the stopped page was ended");
}

/** The Quorvel units' serial ports, as the page lists them: { portName, serialNumber }. */
export async function unitPorts(app) {
  const listed = await app.invoke("list_serial_devices");
  assert.ok(listed.ok, listed.error);
  const ports = listed.value.filter((port) => port.manufacturer === "Quorvel");
  assert.equal(ports.length, 2, JSON.stringify(listed.value));
  return ports;
}

/** Whether another program finds the port taken: the app holds it open with an exclusive lock. The
 * port is opened as it is (never created: a unit in its updater has no port). */
export function portTaken(port) {
  return new Promise((resolve, reject) => {
    const script = 'exec 9<"$1" || exit 66; flock --nonblock --conflict-exit-code 75 9';
    execFile("sh", ["-c", script, "sh", port], (error, stdout, stderr) => {
      if (!error) resolve(false);
      // The lock is taken; or, for a user other than root, the open is refused (TIOCEXCL).
      else if (error.code === 75 || /busy/i.test(stderr)) resolve(true);
      else reject(new Error(`${port}: ${stderr.trim() || error.message}`));
    });
  });
}
