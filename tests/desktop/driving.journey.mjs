// The driving screens on the simulated executable: a game run from start to end (a process under a
// catalogue game's executable name and its telemetry page, both on the simulated machine, the
// simulated shifter switched to the game's setup and its shifts counted), and the diagnostics report
// copied to the X clipboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, pageOf, SIM_APP, waitFor } from "./harness.mjs";
import { selectionText } from "./x11.mjs";

const SHIFTER = 0;

// ---- a pretend game: its process and its shared-memory page, on the simulated machine ----

const PCARS2_MAPPING = "$pcars2$";
const PCARS2_LENGTH = 6704;

/** The game's telemetry page: game state 2 (driving) with the car, track and layout names. */
async function writePcars2Page(app, { car, track, layout }) {
  const page = Buffer.alloc(PCARS2_LENGTH);
  page.writeUInt32LE(2, 8);
  page.write(car, 6444, "latin1");
  page.write(track, 6576, "latin1");
  page.write(layout, 6640, "latin1");
  const written = await app.invoke("test_sim_shared_memory", { mapping: PCARS2_MAPPING, bytes: [...page] });
  assert.deepEqual(written, { ok: true, value: null });
}

/** A process under the game's executable name; answers its id. */
async function startGame(app, executable) {
  const started = await app.invoke("test_sim_start_process", { name: executable });
  assert.equal(started.ok, true, JSON.stringify(started));
  return started.value;
}

test("a game run: session, car and track shown, the shifter set up for it, shifts counted, kept after a restart", () =>
  withProfile(async (profile) => {
    let app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "shifter-dorva" } });
    let page = pageOf(app);
    await page.until("the shifter connected and read", async () => (await page.text(".stage .button.primary")) === "Tune device");

    // The user sets Project CARS 2 up for Sequential before playing it.
    await page.click("Your driving");
    await page.click(/* summary */ (await page.text(".other-games > summary")).trim());
    const gameShifter = `[...document.querySelectorAll(".other-games .game-entry")]
      .find((e) => e.querySelector("strong")?.textContent === "Project CARS 2").querySelector(".game-row select")`;
    // Picked through the driver, as a user picks an option.
    const option = await app.script(`return ${gameShifter}.querySelector("option[value=sequential]")`);
    await app.command("POST", `/element/${Object.values(option)[0]}/click`, {});
    await page.until("the game's setup chosen", () => app.script(`return ${gameShifter}.value === "sequential"`));

    await writePcars2Page(app, { car: "Mercedes-AMG GT3", track: "Brands Hatch", layout: "Indy" });
    const game = await startGame(app, "pcars2avx.exe");

    await page.until("the session on the driving page", async () => (await page.text(".now-playing h2")) === "Project CARS 2");
    await page.until("car and track", async () => {
      const place = await page.text(".now-place");
      return place?.includes("Mercedes-AMG GT3") && place.includes("Brands Hatch");
    });
    assert.equal(await page.text(".now-state"), "On track");
    // The tracker switched the shifter to the game's setup.
    await page.until("the shifter in Sequential", async () => (await page.text(".live-car .help")) === "Right now: Sequential");
    const footer = await page.text(".footer-game");
    assert.match(footer, /Project CARS 2 · Brands Hatch/);

    // Three shifts: gear 5, neutral, gear 6, neutral, gear 5.
    for (const bits of [1 << 6, 0, 1 << 1, 0, 1 << 6, 0]) {
      assert.deepEqual(await app.invoke("test_sim_inputs", { index: SHIFTER, bits }), { ok: true, value: null });
      await page.until("the gear reported", async () => {
        const gear = await page.text(".gear-box strong");
        return bits === 0 ? gear === "N" : gear !== "N";
      });
    }
    await page.until("three shifts", async () =>
      app.script(`return [...document.querySelectorAll(".now-figures .figure")].some(
        (f) => f.querySelector("span").textContent === "Shifts" && f.querySelector("strong").textContent === "3")`),
    );

    // The game ends: so does the session.
    assert.deepEqual(await app.invoke("test_sim_stop_process", { id: game }), { ok: true, value: null });
    await page.until("the idle strip", async () => (await page.text(".idle-strip h2")) === "No game running");
    await app.close();

    // Another start of the application finds the statistics kept.
    app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "" } });
    page = pageOf(app);
    await page.click("Your driving");
    await page.until("the played game listed", async () =>
      (await page.text(".games-panel .game-list .game-entry strong")) === "Project CARS 2",
    );
    const tiles = await app.script(`return [...document.querySelectorAll(".tile-value")].map((t) => t.textContent)`);
    assert.equal(tiles[2], "1", "one session");
    assert.equal(tiles[3], "3", "three shifts");
    assert.match(await page.text(".games-panel .game-entry"), /3 shifts · 1 session/);
    await app.close();
  }));

test("diagnostics copied to the clipboard and read back from the X clipboard", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "shifter-dorva" } });
    const page = pageOf(app);
    await page.until("the shifter connected and read", async () => (await page.text(".stage .button.primary")) === "Tune device");
    await page.click("Help & guides");
    // A real click through the driver, as a user's.
    const found = await app.command("POST", "/element", { using: "css selector", value: ".diagnostics-actions .button.primary" });
    const element = Object.values(found)[0];
    await app.command("POST", `/element/${element}/click`, {});
    await page.until("the copied note", async () => (await page.text(".copy-status")) === "Copied. Paste it into your chat with Quorvel support.");
    const preview = await app.script(`return document.querySelector(".report-preview textarea").value`);
    const copied = await waitFor(() => selectionText("clipboard"), { what: "the X clipboard", timeout: 30000 });
    assert.equal(copied, preview);
    const lines = copied.split("\n");
    assert.equal(lines[0], "Quorvel diagnostics");
    assert.equal(lines[1], "app 0.3.4 · Linux · en");
    assert.match(lines.find((line) => line.startsWith("shifter: ")), /^shifter: connected on \S+/);
    assert.ok(lines.some((line) => /^ {2}\S+ {2}quorvel Quorvel Shifter Dorva {2}0483:5740 {2}serial=\S+ {2}"Quorvel" \/ ".+"$/.test(line)), copied);
    assert.ok(lines.some((line) => line.startsWith("  settings: {\"ledModes\":")), copied);
    assert.match(copied, /\nshifter log \(last \d+\):\n/);
    await app.close();
  }));
