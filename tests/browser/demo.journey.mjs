// Demo mode in a plain browser: the simulated shifter, the sample session, and every control on it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, recordToasts, shot, withBrowser } from "./lib.mjs";

const title = (page) => page.getByRole("heading", { level: 1 }).textContent();
const toast = (page) => page.locator(".toast");

test("entering and leaving demo mode from the footer", () =>
  withBrowser(async ({ open }) => {
    const page = await open();
    await page.getByRole("button", { name: "Try demo devices" }).click();
    await page.getByText("DEMO MODE").waitFor();
    assert.equal(new URL(page.url()).search, "?preview=1");
    await page.getByText("Simulated hardware · no device writes").waitFor();
    await page.getByRole("button", { name: "Exit demo" }).click();
    await page.getByRole("button", { name: "Try demo devices" }).waitFor();
    assert.equal(new URL(page.url()).search, "");
    assert.equal(await page.getByText("DEMO MODE").count(), 0);
  }));

test("the demo garage, its gear keys and the rail", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ query: "?preview=1", size });
      // The sample session's car is set up for Sequential, which the tracker applies at once.
      const mode = page.locator(".mode-card");
      await mode.getByText("Sequential", { exact: true }).nth(1).waitFor();
      assert.equal(await mode.getByRole("button", { name: "Sequential" }).getAttribute("aria-pressed"), "true");
      assert.equal(await page.getByTestId("gear-figure").textContent(), "3");
      for (const text of ["Demo device", "SIMULATED", "Click a gear below to test the view", "Demo connected"]) {
        await page.getByText(text, { exact: true }).first().waitFor();
      }
      const device = page.getByRole("button", { name: "Quorvel Shifter Dorva", exact: true }).first();
      assert.equal(await page.locator(".rail .rail-led.lit").count(), 2, "the device button and the game LED are lit");
      assert.match(await page.locator("footer").textContent(), /Assetto Corsa Competizione · Spa-Francorchamps/);
      await shot(page, "demo-garage");

      // Gear keys move the simulated lever.
      await page.getByRole("button", { name: "Simulate gear 8" }).click();
      assert.equal(await page.getByTestId("gear-figure").textContent(), "8");
      assert.equal(await page.getByRole("button", { name: "Simulate gear 8" }).getAttribute("aria-pressed"), "true");
      assert.match(await page.locator(".stage .device-art").getAttribute("aria-label"), /gear reverse, sequential mod fitted$/);
      await page.getByRole("button", { name: "Simulate neutral" }).click();
      assert.equal(await page.getByTestId("gear-figure").textContent(), "N");
      assert.equal(await page.getByText("Neutral", { exact: true }).count(), 1);

      // With the handbrake shown the keys are disabled and the stage describes no shifter.
      await page.locator(".lineup-card", { hasText: "HANDBRAKES" }).click();
      assert.equal(await page.getByRole("button", { name: "Simulate gear 3" }).isDisabled(), true);
      assert.deepEqual(await page.locator(".stage .specs dd").allTextContents(), ["USB", "—", "—"]);
      await page.getByText("Explore settings").waitFor();
      await page.locator(".lineup-card", { hasText: "SHIFTERS" }).click();

      // Rail navigation: titles, and each page starts at its top.
      const area = page.locator(".page-area");
      await area.evaluate((el) => el.scrollTo(0, 400));
      assert.ok((await area.evaluate((el) => el.scrollTop)) > 0);
      await device.click();
      assert.equal(await title(page), "Device settings");
      assert.equal(await area.evaluate((el) => el.scrollTop), 0);
      assert.equal(await device.getAttribute("aria-current"), "page");
      await page.getByRole("button", { name: "Your driving" }).click();
      assert.equal(await title(page), "Your driving");
      await page.getByRole("button", { name: "Help & guides" }).click();
      assert.equal(await title(page), "Help & guides");
      await page.getByRole("button", { name: "My garage" }).click();
      assert.equal(await title(page), "My garage");
      assert.deepEqual(page.errors, []);
    }
  }));

test("demo save and restore: the chip, the button, the toasts and their own timers", () =>
  withBrowser(async ({ open }) => {
    const page = await open({ query: "?preview=1" });
    await page.getByRole("button", { name: "Tune device" }).click();
    const save = page.locator(".save-button");
    assert.equal(await save.textContent(), "Saved");
    assert.equal(await save.isDisabled(), true);
    await page.getByLabel("Start in").selectOption("1");
    await page.getByText("Unsaved changes").waitFor();
    assert.equal(await save.textContent(), "Save to device");
    assert.match(await save.getAttribute("class"), /unsaved/);
    await shot(page, "demo-device-unsaved");
    await save.click();
    await toast(page).getByText("Configuration verified and saved to the device").waitFor();
    assert.equal(await save.textContent(), "Saved");
    assert.equal(await page.getByText("Unsaved changes").count(), 0);
    // Outside the desktop host there is no host to send a serial command to.
    assert.equal(await page.evaluate(() => "__QUORVEL_INTERNALS__" in window), false);

    // Restore: a dismissed question does nothing; an accepted one loads the defaults and says so.
    await page.getByLabel("Start in").selectOption("1");
    page.once("dialog", (dialog) => {
      assert.equal(dialog.message(), "Restore all shifter settings to their factory values?");
      void dialog.dismiss();
    });
    await page.getByRole("button", { name: "Restore" }).click();
    assert.equal(await page.getByLabel("Start in").inputValue(), "1");
    // Earlier toasts' timers have ended before the timed part starts.
    await toast(page).waitFor({ state: "detached" });
    // Page-side times of every change of the toast, so the timer check does not depend on this process.
    await recordToasts(page);
    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "Restore" }).click();
    await toast(page).getByText("Factory settings loaded — save to device to keep them").waitFor();
    assert.equal(await page.getByLabel("Start in").inputValue(), "0");

    // A second toast 1 s later is cleared by the first one's timer, before its own would end.
    await page.waitForTimeout(1000);
    await page.getByLabel("Start in").selectOption("1");
    await save.click();
    await toast(page).getByText("Configuration verified and saved to the device").waitFor();
    await toast(page).waitFor({ state: "detached", timeout: 10000 });
    const changes = await page.evaluate(() => window.__toasts);
    assert.deepEqual(
      changes.map((change) => change.text),
      ["Factory settings loaded — save to device to keep them", "Configuration verified and saved to the device", null],
    );
    const [first, second, cleared] = changes.map((change) => change.at);
    assert.ok(second - first >= 1000, `the second toast came ${second - first} ms after the first`);
    assert.ok(cleared - first >= 3900, `cleared ${cleared - first} ms after the first toast`);
    assert.ok(cleared - second < 4000, `the second toast stayed ${cleared - second} ms`);
  }));

test("buttons tab, output strip and the handbrake page in demo", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ query: "?preview=1", size });
      await page.getByRole("button", { name: "Tune device" }).click();

      // Output strip: 13 is sent only in Sequential by gear 3's gate position.
      const strip = page.getByRole("group", { name: "Gamepad outputs" });
      const key13 = strip.locator('[data-output="13"]');
      await page.getByRole("group", { name: "Shift mode" }).getByRole("button", { name: "Sequential" }).click();
      assert.equal(await key13.getAttribute("title"), "Button 13 · gear 3");
      assert.doesNotMatch(await key13.getAttribute("class"), /unreachable/);
      assert.match(await key13.getAttribute("class"), /\bon\b/, "gear 3 is engaged in the demo");
      assert.equal(await page.locator(".live-heading").textContent(), "Shift up");
      await shot(page, "demo-device-shifter");
      await page.getByRole("group", { name: "Shift mode" }).getByRole("button", { name: "Normal · H-pattern" }).click();
      assert.equal(await key13.getAttribute("title"), "Button 13 · only in Sequential mode");
      assert.match(await key13.getAttribute("class"), /unreachable/);
      assert.equal(await key13.textContent(), "13▲");
      assert.equal(await page.locator(".live-heading").textContent(), "Gear 3");

      // Buttons tab: one toggle at a time; the light's line follows the mode.
      await page.getByRole("tab", { name: "Buttons" }).click();
      const card = (n) => page.locator(`[data-button="${n}"]`);
      assert.equal(await card(1).getByLabel("Action").inputValue(), "toggle");
      await card(2).getByLabel("Action").selectOption("toggle");
      assert.equal(await card(1).getByLabel("Action").inputValue(), "hold");
      await card(1).getByText("Sent to the game as gamepad button 9.").waitFor();
      await card(2).getByText("Switches between Normal and Sequential. Only one button can do this.").waitFor();
      await card(2).getByLabel("Light").selectOption("2");
      await card(2).getByText("Always lit while the shifter has power.").waitFor();
      await shot(page, "demo-device-buttons");
      await page.getByRole("tab", { name: "General" }).click();
      await page.getByText(/Button 2 on the shifter switches modes too/).waitFor();

      // The handbrake: not simulated, so everything is locked and reads "—".
      await page.locator(".device-subnav").getByRole("button", { name: /Handbrake/ }).click();
      assert.equal(await page.getByRole("tab", { name: "Calibration" }).getAttribute("aria-selected"), "true");
      assert.equal(await page.locator(".travel-percent").textContent(), "—");
      assert.equal(await page.getByRole("button", { name: "Calibrate travel" }).isDisabled(), true);
      assert.equal(await page.getByRole("spinbutton", { name: "Rest (0%)" }).isDisabled(), true);
      await shot(page, "demo-device-handbrake");
      await page.getByRole("tab", { name: "Response curve" }).click();
      assert.equal(
        await page.locator(".plot-curve").getAttribute("d"),
        "M26.0 164.0 L46.8 150.2 L67.6 136.4 L88.4 122.6 L109.2 108.8 L130.0 95.0 L150.8 81.2 L171.6 67.4 L192.4 53.6 L213.2 39.8 L234.0 26.0",
      );
      assert.equal(await page.locator(".plot-live").count(), 0);
      assert.equal(await page.getByRole("button", { name: "Linear", exact: true }).isDisabled(), true);
      await shot(page, "demo-device-curve");
      // Back to the shifter: the first tab again.
      await page.locator(".device-subnav").getByRole("button", { name: /Shifter/ }).click();
      assert.equal(await page.getByRole("tab", { name: "General" }).getAttribute("aria-selected"), "true");
      assert.deepEqual(page.errors, []);
    }
  }));
