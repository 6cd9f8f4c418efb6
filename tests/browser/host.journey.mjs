// The page in a (fake) desktop host: simulated shifter and handbrake units on the serial bus are found,
// connected, edited and saved; a save the checks refuse toasts only the first text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, recordToasts, shot, toastShown, withBrowser } from "./lib.mjs";

const sentTo = (page, port) => page.evaluate((p) => window.__bus.linesTo(p), port);

test("units are found and connected; the shifter is edited and saved into its flash", () =>
  withBrowser(async ({ open }) => {
    const page = await open({ host: true });
    const stage = page.locator(".stage");
    await stage.getByText("Connected", { exact: true }).waitFor();
    await page.locator(".monitor").getByText("LIVE", { exact: true }).waitFor();
    await stage.getByText("Tune device").waitFor();
    assert.deepEqual(await stage.locator(".specs dd").allTextContents(), ["COM3", "0.6", "3c9e41d07a52b86f0e1d4a97"]);
    assert.match(await page.locator("footer").textContent(), /COM3 connected/);
    const rail = page.getByRole("navigation", { name: "Primary navigation" });
    await rail.getByRole("button", { name: "Quorvel Handbrake Dorva" }).locator(".rail-led.lit").waitFor();
    await rail.getByRole("button", { name: "Quorvel Shifter Dorva" }).locator(".rail-led.lit").waitFor();

    // The lever moves: input 6 is gear 5.
    await page.evaluate(() => window.__units.shifter.setInputs(1 << 6));
    await page.getByTestId("gear-figure").getByText("5").waitFor();
    assert.equal(await page.getByRole("button", { name: "Simulate gear 5" }).getAttribute("aria-pressed"), "true");
    await shot(page, "host-garage");

    await page.getByRole("button", { name: "Tune device" }).click();
    await page.getByText("CONNECTED · COM3").waitFor();
    await page.getByText("Connected on COM3").waitFor();
    assert.equal(await page.locator(".live-heading").textContent(), "Gear 5");
    await page.getByLabel("Start in").selectOption("1");
    await page.getByLabel("One gear at a time").check();
    await recordToasts(page);
    await page.locator(".save-button").click();
    await toastShown(page, "Configuration verified and saved to the device");
    assert.equal(await page.locator(".save-button").textContent(), "Saved");
    const flash = await page.evaluate(() => window.__units.shifter.flash);
    assert.equal(flash.startupLayer, 1);
    assert.equal(flash.gearLock, true);
    assert.ok((await sentTo(page, "COM3")).includes("W"));

    // The mode switch goes to the unit at once.
    await page.getByRole("group", { name: "Shift mode" }).getByRole("button", { name: "Sequential" }).click();
    await page.locator(".setting-lines").getByText("Sequential", { exact: true }).waitFor();
    assert.ok((await sentTo(page, "COM3")).includes("B 1"));
    await shot(page, "host-device-shifter");

    // A unit whose table the checks refuse (two gears on one button): the save toasts the first reason only.
    await page.getByRole("button", { name: "Disconnect" }).click();
    await page.evaluate(() => window.__units.shifter.working.table.forEach((row) => (row[3] = { type: 1, param: 4 })));
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByText("CONNECTED · COM3").waitFor();
    await page.locator(".save-button").getByText("Saved").waitFor();
    await page.getByLabel("Start in").selectOption("0");
    const before = (await sentTo(page, "COM3")).filter((line) => line !== "?").length;
    await recordToasts(page);
    await page.locator(".save-button").click();
    await toastShown(page, "Layer 0: Gear 4 and Gear 2 both use button 4.");
    const shown = await page.evaluate(() => window.__toasts.map((t) => t.text).filter(Boolean));
    assert.deepEqual(shown, ["Layer 0: Gear 4 and Gear 2 both use button 4."], "the first reason only");
    await page.locator(".error-box").getByText("Layer 0: Gear 4 and Gear 2 both use button 4.").waitFor();
    assert.equal((await sentTo(page, "COM3")).filter((line) => line !== "?").length, before, "nothing is written");
    assert.deepEqual(page.errors, []);
  }));

test("the handbrake is calibrated by hand, given a curve and saved", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ host: true, size });
      await page.locator(".lineup-card", { hasText: "HANDBRAKES" }).getByText("Connected", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Quorvel Handbrake Dorva", exact: true }).click();
      await page.getByText("CONNECTED · 1.2").waitFor();
      await page.evaluate(() => window.__bus.ports.get("COM5").output.push("L 1985 470"));
      await page.locator(".travel-percent").getByText("47%").waitFor();
      await page.getByText("raw 1985").waitFor();

      await page.locator(".raw-field", { hasText: "Full pull (100%)" }).getByRole("button", { name: "Use current" }).click();
      assert.equal(await page.getByRole("spinbutton", { name: "Full pull (100%)" }).inputValue(), "1985");
      await page.getByRole("spinbutton", { name: "Rest (0%)" }).fill("1200");
      await page.getByText(/Span 785 of 4095/).waitFor();
      await page.getByRole("tab", { name: "Response curve" }).click();
      await page.getByRole("button", { name: "Progressive" }).click();
      assert.equal(await page.getByRole("button", { name: "Progressive" }).getAttribute("aria-pressed"), "true");
      await page.locator(".plot-live-dot").waitFor();
      await shot(page, "host-device-curve");
      await recordToasts(page);
      await page.locator(".save-button").click();
      await toastShown(page, "Configuration verified and saved to the device");
      const flash = await page.evaluate(() => window.__units.handbrake.flash);
      assert.deepEqual(flash.settings.slice(0, 2), [1200, 1985]);
      assert.deepEqual(flash.curve, [0, 4, 9, 16, 25, 36, 49, 64, 78, 90, 100]);

      await page.getByRole("tab", { name: "Calibration" }).click();
      await page.getByText(/Span 785 of 4095/).waitFor();
      await shot(page, "host-device-handbrake");
      assert.deepEqual(page.errors, []);
    }
  }));
