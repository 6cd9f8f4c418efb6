// Events emitted by the host reach page listeners until they unsubscribe (the simulated executable,
// whose test-only command "test_emit_event" makes the host emit from a worker thread).
import assert from "node:assert/strict";
import { test } from "node:test";

import { SIM_APP, sleep, waitFor, withProfile } from "./harness.mjs";

const subscribe = `
  const [event, done] = arguments;
  const internals = window.__QUORVEL_INTERNALS__;
  window.__received = window.__received ?? [];
  const handler = internals.transformCallback((e) => window.__received.push(e), false);
  internals.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler })
    .then((eventId) => done({ eventId }), (error) => done({ error }));`;

const received = "return window.__received";

test("an emitted event reaches its listener and stops after unsubscribing", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const { eventId, error } = await app.asyncScript(subscribe, "firmware-progress");
    assert.equal(error, undefined);
    assert.equal(typeof eventId, "number");

    const emit = (event, payload) => app.invoke("test_emit_event", { event, payload: JSON.stringify(payload) });
    assert.deepEqual(await emit("firmware-progress", { stage: "writing", done: 1, total: 34 }), { ok: true, value: null });
    assert.deepEqual(await emit("other-event", { stage: "ignored" }), { ok: true, value: null });
    await waitFor(async () => (await app.script(received)).length >= 1, { what: "the event" });
    await sleep(300);
    assert.deepEqual(await app.script(received), [
      { event: "firmware-progress", id: eventId, payload: { stage: "writing", done: 1, total: 34 } },
    ]);

    // The page drops its listener first: an event the host still sends is not delivered.
    await app.script("window.__QUORVEL_INTERNALS__.events.unregisterListener(arguments[0], arguments[1])",
      "firmware-progress", eventId);
    await emit("firmware-progress", { stage: "writing", done: 2, total: 34 });
    await sleep(300);
    assert.equal((await app.script(received)).length, 1);

    assert.deepEqual(await app.invoke("plugin:event|unlisten", { event: "firmware-progress", eventId }),
      { ok: true, value: null });
    await emit("firmware-progress", { stage: "restarting", done: 34, total: 34 });
    await sleep(300);
    assert.equal((await app.script(received)).length, 1);
    await app.close();
  }));

test("a listen the host refuses leaves no callback on the page side", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    // No event name: the host refuses the arguments, so the page must drop the callback it named.
    const outcome = await app.asyncScript(`
      const done = arguments[0];
      const internals = window.__QUORVEL_INTERNALS__;
      let calls = 0;
      const handler = internals.transformCallback(() => calls++, false);
      internals.invoke("plugin:event|listen", { target: { kind: "Any" }, handler }).then(
        () => done({ refused: false }),
        (error) => { internals.runCallback(handler, {}); done({ refused: true, error: String(error), calls }); });`);
    assert.equal(outcome.refused, true);
    assert.equal(typeof outcome.error, "string");
    assert.equal(outcome.calls, 0);
    await app.close();
  }));

test("the host forgets listeners when the page reloads", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const first = await app.asyncScript(subscribe, "firmware-progress");
    assert.equal(typeof first.eventId, "number");
    await app.command("POST", "/refresh", {});
    await app.ready();
    // The new page registers its own callback; only it is called, once.
    const second = await app.asyncScript(subscribe, "firmware-progress");
    await app.invoke("test_emit_event", { event: "firmware-progress", payload: "{\"done\":1}" });
    await waitFor(async () => (await app.script(received)).length >= 1, { what: "the event" });
    await sleep(300);
    assert.deepEqual(await app.script(received), [{ event: "firmware-progress", id: second.eventId, payload: { done: 1 } }]);
    await app.close();
  }));
