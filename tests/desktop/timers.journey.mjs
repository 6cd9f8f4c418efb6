// Page timers keep their pace while the window is minimized (an autostarted launch).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { APP, startWindowManager, waitFor, withProfile } from "./harness.mjs";

// Without a window manager a minimize request changes nothing, so the journey runs one.
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
});
after(() => stopWindowManager?.());

const countTicks = `
  const [interval, duration, done] = arguments;
  let ticks = 0;
  const start = performance.now();
  const tick = () => {
    ticks += 1;
    if (performance.now() - start < duration) setTimeout(tick, interval);
    else done({ ticks, visibility: document.visibilityState });
  };
  setTimeout(tick, interval);`;

test("a 45 ms timer keeps firing while the window is minimized", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP, args: ["--autostart"] });
    await waitFor(async () => (await app.script("return document.visibilityState")) === "hidden", {
      what: "the window to be minimized",
    });
    // Hidden pages are throttled after a while; measure well past that.
    const duration = 6000;
    const result = await app.asyncScript(countTicks, 45, duration);
    assert.equal(result.visibility, "hidden");
    const expected = duration / 45;
    assert.ok(result.ticks >= expected * 0.5, `${result.ticks} ticks of about ${Math.round(expected)}`);
    await app.close();
  }));

test("a launch without --autostart stays visible", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    assert.equal(await app.script("return document.visibilityState"), "visible");
    await app.close();
  }));
