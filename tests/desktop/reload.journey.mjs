// A reload of the window leaves both simulated units reachable: the ports the old page connected end
// with it, so the new page's discovery connects the shifter and the handbrake again and the garage's gear
// monitor reads the lever live. Reloaded twice: through the last-resort boundary's button after the frame
// failed, and by the page itself while its serial calls are still on their way. And reloaded during a
// firmware update: the old page runs on a while and its update flow would take the returning shifter,
// but it connects nothing any more, so the new page connects the unit when it comes back; the write runs
// to its end, also when the reload came between the unit's restart into its updater and the old page's
// request for the write.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, pageOf, waitFor, SIM_APP } from "./harness.mjs";
import { UPDATABLE_UNITS, bothUnitsLive, startShifterUpdate, updatedAndLive } from "./units.mjs";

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

// The page reloads itself at the first progress event of `stage` with at least `done` blocks written, as
// the window's reload button would at that moment.
const reloadAtProgress = ({ stage, done }) => `
  if (window.__reloading || payload.stage !== ${JSON.stringify(stage)} || payload.done < ${done}) return;
  window.__reloading = true;
  location.reload();`;

// The page reloads itself the moment its "U" (restart into the updater) is answered, before its update
// flow goes on. The internals are frozen, but they post every command through the page's message
// channel, looked up at each call.
const RELOAD_WHEN_RESTART_ANSWERED = `
  const channel = Object.getPrototypeOf(window.webkit.messageHandlers.quorvel);
  const post = channel.postMessage;
  channel.postMessage = function (text) {
    const answered = post.call(this, text);
    const { cmd, args } = JSON.parse(text);
    if (cmd === "send_serial_command" && args?.command === "U") {
      const reload = () => {
        if (window.__reloading) return;
        window.__reloading = true;
        location.reload();
      };
      answered.then(reload, reload);
    }
    return answered;
  };`;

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

// Half-way through the writing; right after the shifter was told to restart into its updater (the first
// event, when the write waits for the updater and no block is written yet); and as soon as it answered
// "U", before the page has asked for the write. The update runs to its end, the shifter comes back on
// 0.6, and the new page connects it.
for (const [moment, prepare, hook] of [
  ["half-way through writing a firmware update", null, reloadAtProgress({ stage: "writing", done: 17 })],
  ["right after the shifter was told to restart into its updater", null, reloadAtProgress({ stage: "waiting", done: 0 })],
  ["as soon as the shifter answered the restart into its updater", RELOAD_WHEN_RESTART_ANSWERED, null],
]) {
  test(`a reload ${moment} leaves both units connected`, () =>
    withProfile(async (profile) => {
      const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: UPDATABLE_UNITS } });
      const page = pageOf(app);
      if (prepare) await app.script(prepare);
      await reloaded(app, () => startShifterUpdate(app, page, hook), 90000);
      await updatedAndLive(app, page, "after the reload during the update");
      await app.close();
    }));
}
