// A reload of the window leaves both simulated units reachable: the ports the old page connected end
// with it, so the new page's discovery connects the shifter and the handbrake again and the garage's gear
// monitor reads the lever live. Reloaded twice: through the last-resort boundary's button after the frame
// failed, and by the page itself while its serial calls are still on their way. And reloaded during a
// firmware update: the old page runs on a while and its update flow would take the returning shifter,
// but nothing it asks for starts any more, so the new page connects the unit when it comes back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, pageOf, waitFor, SIM_APP } from "./harness.mjs";

const SHIFTER = 0;
// Discovery looks at the ports every 2 s: a few of its rounds on a busy machine.
const RECONNECT_MS = 30000;
const UID = "7a8b9c0d1e2f30415263a4b5";
const OFFER = "Version 0.6 is ready for this shifter.";
// How soon after the update's end the new page has both units.
const BACK_WITHIN_MS = 15000;

// Both units connected and the lever read live: input 6 is gear 5.
async function bothUnitsLive(app, page, after) {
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

// Marks the document, runs the reload, and waits for a new document with the shell's internals.
async function reloaded(app, reload, timeout = 30000) {
  await app.script("window.__beforeReload = true");
  await reload();
  await waitFor(
    () =>
      app.script(
        "return !window.__beforeReload && document.readyState === 'complete' && '__QUORVEL_INTERNALS__' in window",
      ),
    { what: "the new document", timeout },
  );
}

// Starts the shifter's update from its card, and has the page reload itself at the first progress event
// of `stage` with at least `done` blocks written, as the window's reload button would at that moment.
// Then waits for the shifter back on a serial port (the update's end), and for both units connected in
// the new page soon after.
async function reloadDuringUpdate(app, page, { stage, done }) {
  await page.untilText(".lineup-card:nth-child(1) .lineup-status", "Connected");
  await page.untilText(".lineup-card:nth-child(2) .lineup-status", "Connected");
  await page.click("Tune device", ".stage");
  await page.until("the update offer", async () => (await page.text(".firmware-card"))?.includes(OFFER));
  const listening = await app.asyncScript(
    `const [at, done] = arguments;
     const internals = window.__QUORVEL_INTERNALS__;
     const handler = internals.transformCallback(({ payload }) => {
       if (window.__reloading || payload.stage !== at.stage || payload.done < at.done) return;
       window.__reloading = true;
       location.reload();
     }, false);
     internals.invoke("plugin:event|listen", { event: "firmware-progress", target: { kind: "Any" }, handler })
       .then(() => done(true), (error) => done(String(error)));`,
    { stage, done },
  );
  assert.equal(listening, true);
  await reloaded(app, () => page.click("Update to 0.6"), 90000);

  await waitFor(
    async () => {
      const listed = await app.invoke("list_serial_devices");
      return listed.ok && listed.value.some((device) => device.serialNumber === UID);
    },
    { what: "the shifter back on a serial port", timeout: 90000 },
  );
  const ended = Date.now();
  const connected = async (card) =>
    (await page.text(`.lineup-card:nth-child(${card}) .lineup-status`)) === "Connected";
  await waitFor(async () => (await connected(1)) && (await connected(2)), {
    what: `both units connected within ${BACK_WITHIN_MS} ms of the update's end`,
    timeout: BACK_WITHIN_MS - (Date.now() - ended),
    interval: 250,
  }).catch(async (error) => {
    throw new Error(`${error.message}; the line-up: ${await page.text(".lineup")}`);
  });
  // The update finished: the shifter runs the new firmware, and works.
  await page.untilText(".specs div:nth-child(3) dd", UID);
  await page.untilText(".specs div:nth-child(2) dd", "0.6");
  await bothUnitsLive(app, page, "after the reload during the update");
}

test("both units come back live after the boundary's reload and after a plain reload", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const page = pageOf(app);
    await bothUnitsLive(app, page, "at start");

    // The frame fails: its scroll back to the top on a change of page throws once.
    await app.script(`
      const scrollTo = HTMLElement.prototype.scrollTo;
      HTMLElement.prototype.scrollTo = function (...args) {
        if (!this.classList.contains("page-area")) return scrollTo.apply(this, args);
        HTMLElement.prototype.scrollTo = scrollTo;
        throw new TypeError("planted frame failure");
      };`);
    await page.click("Your driving", ".rail");
    await page.untilText(".window-failed [role=alert] p", "The window could not be shown.");
    // Pressed once the script has returned: the page is gone before the driver would have its answer.
    await reloaded(app, async () =>
      assert.equal(
        await app.script(`
          const button = [...document.querySelectorAll(".window-failed button")]
            .find((b) => b.textContent.trim() === "Reload the window");
          if (button) setTimeout(() => button.click(), 0);
          return Boolean(button);`),
        true,
      ),
    );
    assert.equal(await page.text(".window-failed"), null);
    await bothUnitsLive(app, page, "after the boundary's reload");

    // The page reloads itself with reads and a connect of its own still waiting for their answers.
    const listed = await app.invoke("list_serial_devices");
    assert.ok(listed.ok, listed.error);
    const ports = listed.value.filter((port) => port.manufacturer === "Quorvel").map((port) => port.portName);
    assert.equal(ports.length, 2);
    await reloaded(app, () =>
      app.script(
        `const invoke = window.__QUORVEL_INTERNALS__.invoke;
         for (const portName of arguments[0]) {
           invoke("read_serial_lines", { portName }).catch(() => {});
           invoke("connect_serial", { portName }).catch(() => {});
         }
         setTimeout(() => location.reload(), 0);`,
        ports,
      ),
    );
    await bothUnitsLive(app, page, "after a plain reload");
    await app.close();
  }));

// Half-way through the writing, and right after the shifter was told to restart into its updater: the
// first event, when the write waits for the updater and no block is written yet.
for (const [moment, at] of [
  ["half-way through writing a firmware update", { stage: "writing", done: 17 }],
  ["right after the shifter was told to restart into its updater", { stage: "waiting", done: 0 }],
]) {
  test(`a reload ${moment} leaves both units connected`, () =>
    withProfile(async (profile) => {
      const app = await profile.launch({
        binary: SIM_APP,
        env: { QUORVEL_SIM_UNITS: `shifter-dorva:uid=${UID}:version=0.5,handbrake-dorva` },
      });
      await reloadDuringUpdate(app, pageOf(app), at);
      await app.close();
    }));
}
