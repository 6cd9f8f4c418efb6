// A reload of the window leaves both simulated units reachable: the ports the old page connected end
// with it, so the new page's discovery connects the shifter and the handbrake again and the garage's gear
// monitor reads the lever live. Reloaded twice: through the last-resort boundary's button after the frame
// failed, and by the page itself while its serial calls are still on their way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, pageOf, waitFor, SIM_APP } from "./harness.mjs";

const SHIFTER = 0;
// Discovery looks at the ports every 2 s: a few of its rounds on a busy machine.
const RECONNECT_MS = 30000;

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
async function reloaded(app, reload) {
  await app.script("window.__beforeReload = true");
  await reload();
  await waitFor(
    () =>
      app.script(
        "return !window.__beforeReload && document.readyState === 'complete' && '__QUORVEL_INTERNALS__' in window",
      ),
    { what: "the new document" },
  );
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
