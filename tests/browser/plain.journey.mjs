// A plain browser start: no host, no demo. Nothing is found and everything says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, shot, withBrowser } from "./lib.mjs";

test("plain start: nothing found, and every screen says so", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ size });
      const rail = page.getByRole("navigation", { name: "Primary navigation" });
      assert.deepEqual(await rail.getByRole("button").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label"))), [
        "My garage",
        "Your driving",
        "Help & guides",
      ]);
      assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "My garage");
      const footer = page.locator("footer");
      await footer.getByText("Ready for USB connection").waitFor();
      assert.match(await footer.textContent(), /QUORVEL CONTROL CENTER 0\.3\.4/);
      await footer.getByRole("button", { name: "Try demo devices" }).waitFor();
      assert.equal(await page.getByText("DEMO MODE").count(), 0);

      // The garage, offline.
      const stage = page.locator(".stage");
      for (const text of ["Not connected", "USB", "Connect & configure"]) await stage.getByText(text, { exact: true }).waitFor();
      assert.deepEqual(await stage.locator(".specs dd").allTextContents(), ["USB", "—", "—"]);
      const monitor = page.locator(".monitor");
      for (const text of ["OFFLINE", "Awaiting device", "Connect your device to see inputs"]) {
        await monitor.getByText(text, { exact: true }).waitFor();
      }
      assert.equal(await page.getByTestId("gear-figure").textContent(), "—");
      assert.equal(await page.getByRole("button", { name: "Simulate gear 3" }).isDisabled(), true);
      const mode = page.locator(".mode-card");
      assert.equal(await mode.getByRole("button", { name: "Sequential" }).isDisabled(), true);
      assert.match(await mode.textContent(), /Mode—/);
      assert.match(await mode.textContent(), /ConfigurationNot loaded/);
      assert.match(await page.locator(".lineup").textContent(), /Ready to connect.*Ready to connect/);
      await shot(page, "garage-plain");

      // The device page: no ports, save disabled, both families.
      await page.getByRole("button", { name: "Connect & configure" }).click();
      assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Device settings");
      await page.getByText("No serial ports found").waitFor();
      assert.deepEqual(await page.locator(".connection-bar select option").allTextContents(), ["Select a device"]);
      const save = page.getByRole("button", { name: "Save to device" });
      assert.equal(await save.isDisabled(), true);
      assert.equal(await page.locator("fieldset.tab-content").evaluate((f) => f.disabled), true);
      await page.locator(".device-subnav").getByRole("button", { name: /Handbrake/ }).click();
      await page.getByText("Quorvel devices found: 0").waitFor();
      await page.getByText("Connect a Quorvel handbrake to calibrate it. Choose its port above.").waitFor();
      assert.deepEqual(page.errors, []);
    }
  }));
