// The help page: guide search and the diagnostics report copied to the clipboard, or shown for copying
// by hand when the clipboard refuses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, shot, withBrowser } from "./lib.mjs";

const openSupport = (page) => page.getByRole("button", { name: "Help & guides", exact: true }).click();

test("guides and their search", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ query: "?preview=1", size });
      await openSupport(page);
      await page.getByText("SUPPORT", { exact: true }).waitFor();
      const titles = () => page.locator(".guide h3").allTextContents();
      assert.deepEqual(await titles(), [
        "Connect a device",
        "Normal and Sequential",
        "Handbrake calibration",
        "Firmware updates",
        "Two gears at once",
      ]);
      await shot(page, "support");
      const search = page.getByRole("searchbox", { name: "Search guides" });
      await search.fill("calib");
      assert.deepEqual(await titles(), ["Handbrake calibration"]);
      await search.fill("no such thing");
      await page.getByText("No guide matches that search.").waitFor();
      assert.deepEqual(await titles(), []);
      await search.fill("");
      assert.equal((await titles()).length, 5);
      assert.deepEqual(page.errors, []);
    }
  }));

test("diagnostics copied to a granted clipboard", () =>
  withBrowser(async ({ open, origin }) => {
    const page = await open({ query: "?preview=1" });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await openSupport(page);
    await page.getByRole("button", { name: "Copy diagnostics" }).click();
    await page.getByText("Copied. Paste it into your chat with Quorvel support.").waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const lines = copied.split("\n");
    assert.equal(lines[0], "Quorvel diagnostics");
    assert.match(lines[1], /^app 0\.3\.4 · Linux · en$/);
    assert.match(lines[2], /^generated \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(lines[3], "updates: not checked: No update endpoint is configured for this build.");
    assert.ok(lines.includes("handbrake: disconnected"), copied);
    // The preview holds the same text and stays closed after a good copy.
    const preview = page.locator(".report-preview");
    assert.equal(await preview.evaluate((el) => el.open), false);
    assert.equal(await preview.locator("textarea").inputValue(), copied);
    assert.deepEqual(page.errors, []);
  }));

test("a refused clipboard falls back to the copy command, and shows the report when that fails too", () =>
  withBrowser(async ({ open }) => {
    const page = await open({ query: "?preview=1" });
    // The web view's clipboard refuses, as a page without clipboard access sees it.
    await page.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", {
        configurable: true,
        value: { writeText: () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")) },
      });
    });
    await openSupport(page);
    await page.getByRole("button", { name: "Copy diagnostics" }).click();
    await page.getByText("Copied. Paste it into your chat with Quorvel support.").waitFor();
    assert.equal(await page.locator("textarea").count(), 1, "the fallback's own text box is gone again");

    await page.evaluate(() => {
      document.execCommand = () => false;
    });
    await page.getByRole("button", { name: "Copy diagnostics" }).click();
    await page.getByText("Could not copy automatically. Select the text below and copy it.").waitFor();
    const preview = page.locator(".report-preview");
    assert.equal(await preview.evaluate((el) => el.open), true);
    const box = preview.getByRole("textbox", { name: "Show what was copied" });
    assert.equal(await box.getAttribute("rows"), "12");
    await box.focus();
    const selected = await box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd));
    assert.ok(selected.startsWith("Quorvel diagnostics\n"));
    assert.equal(selected, await box.inputValue());
    await shot(page, "support-copy-failed");
    assert.deepEqual(page.errors, []);
  }));
