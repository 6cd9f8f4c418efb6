// The device screens on the simulated executable: a shifter and a handbrake on their pseudo-terminals
// are found and connected on their own, shown live, edited, calibrated, saved into the units' flash,
// and a unit pulled mid-session shows as disconnected without hanging the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, pageOf, SIM_APP } from "./harness.mjs";

const SHIFTER = 0;
const HANDBRAKE = 1;

async function unit(app, index) {
  const answer = await app.invoke("test_sim_unit", { index });
  assert.ok(answer.ok, answer.error);
  return answer.value;
}

test("shifter: found and shown live, edited and saved into its flash, restored, switched to Sequential", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const page = pageOf(app);
    await page.untilText(".stage .pill", "Connected");
    await page.untilText(".monitor .small-label", "LIVE");
    await page.untilText(".stage .button.primary", "Tune device");
    assert.equal(await page.text(".specs div:nth-child(2) dd"), "0.6");

    // The lever moves into gear 5 (input 6), then reverse (input 0).
    await app.invoke("test_sim_inputs", { index: SHIFTER, bits: 1 << 6 });
    await page.untilText("[data-testid=gear-figure]", "5");
    await app.invoke("test_sim_inputs", { index: SHIFTER, bits: 1 });
    await page.untilText("[data-testid=gear-figure]", "8");
    await app.invoke("test_sim_inputs", { index: SHIFTER, bits: 0 });
    await page.untilText("[data-testid=gear-figure]", "N");

    await page.click("Tune device");
    await page.untilText(".device-status", /^CONNECTED · /);
    // The editor holds the unit's settings once the read has ended; an edit before that is overwritten.
    await page.untilText(".save-button", "Saved");
    await page.choose("Start in", "1");
    await page.untilText(".save-button", "Save to device");
    await page.recordToasts();
    await page.click("Save to device");
    await page.toastShown("Configuration verified and saved to the device");
    await page.untilText(".save-button", "Saved");
    assert.equal((await unit(app, SHIFTER)).flash.startupLayer, 1);

    // Restore: the factory values come back into the editor, unsaved; the flash keeps the edit.
    await app.script("window.confirm = () => true");
    await page.recordToasts();
    await page.click("Restore");
    await page.toastShown("Factory settings loaded — save to device to keep them");
    await page.until("the restored start-up mode", async () => (await page.value("Start in")) === "0");
    await page.untilText(".save-button", "Save to device");
    assert.equal((await unit(app, SHIFTER)).flash.startupLayer, 1);

    // The mode switch goes to the unit at once, and the page follows the unit's answer.
    await page.click("Sequential", ".segmented");
    await page.untilText(".setting-lines .setting-line:first-child strong", "Sequential");
    assert.ok((await unit(app, SHIFTER)).received.includes("B 1"));
    await page.click("Normal · H-pattern", ".segmented");
    await page.untilText(".setting-lines .setting-line:first-child strong", "Normal");
    await app.close();
  }));

test("handbrake: calibrated from the sensor, given a curve preset, saved, then unplugged", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP });
    const page = pageOf(app);
    await page.untilText(".lineup-card:nth-child(2) .lineup-status", "Connected");
    await page.click("Quorvel Handbrake Dorva", ".rail");
    await page.untilText(".device-status", /^CONNECTED · /);
    await page.untilText(".save-button", "Saved");

    // Calibrate: the unit keeps the widest movement it saw while calibrating.
    await app.invoke("test_sim_sensor", { index: HANDBRAKE, raw: 1700 });
    await page.untilText(".travel-raw", "raw 1700");
    await page.click("Calibrate travel");
    await page.untilText(".pull-hint", "Pull the lever through its full travel");
    for (const raw of [1500, 2900, 2000]) await app.invoke("test_sim_sensor", { index: HANDBRAKE, raw });
    await page.untilText(".travel-raw", "raw 2000");
    await page.click("Finish");
    await page.until("the learned ends", async () =>
      (await page.value("Rest (0%)")) === "1500" && (await page.value("Full pull (100%)")) === "2900");
    await page.untilText(".travel-percent", /^\d+%$/);

    await page.click("Response curve", ".tab-strip");
    await page.click("Aggressive");
    await page.untilText(".save-button", "Save to device");
    await page.recordToasts();
    await page.click("Save to device");
    await page.toastShown("Configuration verified and saved to the device");
    const { flash } = await unit(app, HANDBRAKE);
    assert.deepEqual(flash.settings.slice(0, 2), [1500, 2900]);
    assert.deepEqual(flash.curve, [0, 18, 34, 48, 60, 70, 79, 86, 92, 97, 100]);

    // Pulled mid-session: the page shows it disconnected and keeps working.
    await app.invoke("test_sim_unplug", { index: HANDBRAKE });
    await page.untilText(".device-status", "NOT CONNECTED");
    await page.untilText(".notice", /Connect a Quorvel handbrake/);
    await page.click("Calibration", ".tab-strip");
    await page.untilText(".travel-percent", "—");
    await page.untilText(".travel-raw", "Not connected");
    await page.click("My garage", ".rail");
    await page.untilText(".lineup-card:nth-child(2) .lineup-status", "Ready to connect");
    // The shifter is not disturbed.
    await page.untilText(".lineup-card:nth-child(1) .lineup-status", "Connected");
    await app.close();
  }));
