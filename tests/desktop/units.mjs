// Steps on the two simulated units that journeys share: both connected and read live on the garage, and
// the shifter's firmware update from its card, followed to the unit's return on the new firmware.
import assert from "node:assert/strict";
import { waitFor } from "./harness.mjs";

export const SHIFTER = 0;
// Discovery looks at the ports every 2 s: a few of its rounds on a busy machine.
const RECONNECT_MS = 30000;
// A shifter on 0.5, offered the embedded 0.6, beside a handbrake.
export const UID = "7a8b9c0d1e2f30415263a4b5";
export const UPDATABLE_UNITS = `shifter-dorva:uid=${UID}:version=0.5,handbrake-dorva`;
const OFFER = "Version 0.6 is ready for this shifter.";
// How soon after the update's end the page has both units.
const BACK_WITHIN_MS = 15000;

const connected = async (page, card) =>
  (await page.text(`.lineup-card:nth-child(${card}) .lineup-status`)) === "Connected";

/** Whether the garage's line-up shows both units connected. */
export const bothConnected = async (page) => (await connected(page, 1)) && (await connected(page, 2));

/** Both units connected and the lever read live: input 6 is gear 5. */
export async function bothUnitsLive(app, page, after) {
  const reads = async (selector, wanted) =>
    waitFor(async () => (await page.text(selector)) === wanted, {
      timeout: RECONNECT_MS,
      interval: 250,
      what: `${selector} to read ${wanted} ${after}`,
    });
  await reads(".lineup-card:nth-child(1) .lineup-status", "Connected");
  await reads(".lineup-card:nth-child(2) .lineup-status", "Connected");
  await reads(".monitor .small-label", "LIVE");
  await app.invoke("test_sim_inputs", { index: SHIFTER, bits: 1 << 6 });
  await reads("[data-testid=gear-figure]", "5");
  await app.invoke("test_sim_inputs", { index: SHIFTER, bits: 0 });
  await reads("[data-testid=gear-figure]", "N");
}

/** The page shows the garage, as a new page starts. */
export async function onTheGarage(app, page, after) {
  await page.untilText("h1", "My garage");
  const marked = await app.script(
    "return [...document.querySelectorAll('.rail [aria-current=page]')].map((button) => button.getAttribute('aria-label'))",
  );
  assert.deepEqual(marked, ["My garage"], `the rail marks the garage ${after}`);
}

/**
 * Opens the shifter's settings once both units are connected and presses Update. With a hook (page
 * script run with `payload`), the page runs it at each "firmware-progress" event from then on.
 */
export async function startShifterUpdate(app, page, hook) {
  await page.untilText(".lineup-card:nth-child(1) .lineup-status", "Connected");
  await page.untilText(".lineup-card:nth-child(2) .lineup-status", "Connected");
  await page.click("Tune device", ".stage");
  await page.until("the update offer", async () => (await page.text(".firmware-card"))?.includes(OFFER));
  if (hook) {
    const listening = await app.asyncScript(
      `const [done] = arguments;
       const internals = window.__QUORVEL_INTERNALS__;
       const handler = internals.transformCallback(({ payload }) => { ${hook} }, false);
       internals.invoke("plugin:event|listen", { event: "firmware-progress", target: { kind: "Any" }, handler })
         .then(() => done(true), (error) => done(String(error)));`,
    );
    assert.equal(listening, true);
  }
  await page.click("Update to 0.6");
}

/**
 * Waits for the updated shifter back on a serial port (the update's end), for both units connected in
 * the page soon after, and for the shifter on the new firmware, read live.
 */
export async function updatedAndLive(app, page, after) {
  await waitFor(
    async () => {
      const listed = await app.invoke("list_serial_devices");
      return listed.ok && listed.value.some((device) => device.serialNumber === UID);
    },
    { what: `the shifter back on a serial port ${after}`, timeout: 90000 },
  );
  const ended = Date.now();
  await waitFor(() => bothConnected(page), {
    what: `both units connected within ${BACK_WITHIN_MS} ms of the update's end ${after}`,
    timeout: BACK_WITHIN_MS - (Date.now() - ended),
    interval: 250,
  }).catch(async (error) => {
    throw new Error(`${error.message}; the line-up: ${await page.text(".lineup")}`);
  });
  // The update finished: the shifter runs the new firmware, and works.
  await page.untilText(".specs div:nth-child(3) dd", UID);
  await page.untilText(".specs div:nth-child(2) dd", "0.6");
  await bothUnitsLive(app, page, after);
}
