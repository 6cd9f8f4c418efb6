// Many calls the page keeps waiting at once: eight firmware updates that each search the full 15 s for a
// unit that never comes, beside quick game calls. Every call is answered and the application lives on.
// Replies once kept the script context their message came in, which WebKit drops after a few idle
// seconds; the reply then ended its script engine from our side, and about one batch in twenty or thirty
// crashed the process. Several applications run their batches side by side to give that many batches.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { withDriverLog, withProfile, SIM_APP } from "./harness.mjs";

const IMAGE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "ui", "firmware", "shifter-dorva.bin");
const NO_UNIT = "The unit did not appear in update mode. Unplug it, plug it back in and try again.";
// Several applications side by side, each running its batches one after another.
const APPLICATIONS = 6;
const BATCHES = 4;

// One batch from the page: the updates and the game calls started together, and more calls once WebKit
// has dropped the first script context while the updates still wait, so that a new one is in use.
const batch = `
  const [image, done] = arguments;
  const invoke = window.__QUORVEL_INTERNALS__.invoke;
  const settle = (promise) =>
    promise.then((value) => ({ ok: true, value: value === undefined ? null : value }),
                 (error) => ({ ok: false, error: String(error) }));
  const updates = Array.from({ length: 8 }, () => settle(invoke("flash_firmware", { image })));
  const games = [settle(invoke("game_details", { source: "none" })),
                 settle(invoke("running_games", { executables: ["none-such.exe"] }))];
  const later = new Promise((resolve) => setTimeout(resolve, 11000))
    .then(() => Promise.all([settle(invoke("running_games", { executables: [] })),
                             settle(invoke("game_details", { source: "none" }))]));
  Promise.all([Promise.all(updates), Promise.all(games), later])
    .then(([updates, games, later]) => done({ updates, games, later }), (error) => done({ error: String(error) }));`;

test("batches of long and quick calls are all answered, and the application lives on", { timeout: 300000 }, async () => {
  const image = Array.from(await readFile(IMAGE));
  await Promise.all(
    Array.from({ length: APPLICATIONS }, () =>
      withProfile(async (profile) => {
        const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "" } });
        await app.command("POST", "/timeouts", { script: 60000 });
        for (let round = 0; round < BATCHES; round++) {
          const result = await app.asyncScript(batch, image).catch((error) => {
            throw withDriverLog(error, app.driverLog(), ` (round ${round})`);
          });
          assert.equal(result.error, undefined, result.error);
          assert.deepEqual(result.updates, Array(8).fill({ ok: false, error: NO_UNIT }), `round ${round}`);
          assert.deepEqual(result.games, [{ ok: true, value: null }, { ok: true, value: [] }]);
          assert.deepEqual(result.later, [{ ok: true, value: [] }, { ok: true, value: null }]);
        }
        assert.equal(await app.script("return document.readyState"), "complete");
        await app.close();
      }),
    ),
  );
});
