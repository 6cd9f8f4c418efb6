// The driving page in demo mode and in a plain browser: the running session, the statistics, the idle
// strip and the per-car setups that the page keeps in local storage.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SIZES, shot, withBrowser } from "./lib.mjs";

const openDriving = (page) => page.getByRole("button", { name: "Your driving", exact: true }).click();
const sessionSeconds = async (page) =>
  Number((await page.locator(".now-figures time").getAttribute("datetime")).match(/^PT(\d+)S$/)[1]);

test("demo driving: now playing with its clock, tiles, charts, recent sessions and most driven", () =>
  withBrowser(async ({ open }) => {
    for (const size of Object.values(SIZES)) {
      const page = await open({ query: "?preview=1", size });
      await openDriving(page);
      const now = page.locator(".now-playing");
      await now.getByText("NOW PLAYING").waitFor();
      await now.getByRole("heading", { name: "Assetto Corsa Competizione" }).waitFor();
      for (const text of ["On track", "BMW M4 GT3", "Spa-Francorchamps", "this session", "on track", "Handbrake pulls"]) {
        await now.getByText(text, { exact: true }).waitFor();
      }
      assert.equal(await now.locator(".gear-box strong").textContent(), "3");

      // "this session" follows the page clock, which ticks every second while a game runs.
      const seen = [await sessionSeconds(page)];
      while (seen.length < 4) {
        await page.waitForFunction(
          (last) => document.querySelector(".now-figures time")?.getAttribute("datetime") !== `PT${last}S`,
          seen.at(-1),
          { timeout: 10_000 },
        );
        seen.push(await sessionSeconds(page));
      }
      for (let i = 1; i < seen.length; i++) assert.ok(seen[i] - seen[i - 1] >= 1 && seen[i] - seen[i - 1] <= 2, `${seen}`);
      assert.ok(seen[0] >= 45 * 60, "the demo session started 45 minutes ago");

      // The live car panel for the telemetry car, matched by the demo shifter's Sequential mode.
      await page.getByRole("heading", { name: "Settings for BMW M4 GT3" }).waitFor();
      await page.getByText("Right now: Sequential").waitFor();
      assert.equal(await page.getByRole("button", { name: "Default for this car" }).isDisabled(), true);

      for (const label of ["Last 7 days", "Time in game", "Sessions", "Shifts"]) {
        await page.locator(".stat-tile", { hasText: label }).first().waitFor();
      }
      assert.equal(await page.locator(".day-bars .bar-slot").count(), 14);
      assert.equal(await page.locator(".gear-bars .bar-slot").count(), 8);
      assert.equal(await page.locator(".gear-bars .bar-label").last().textContent(), "R");
      await page.getByText(/^Busiest day: \w+, \d/).waitFor();
      await page.getByText(/^Most used: gear [1-7R]$/).waitFor();
      assert.equal(await page.locator(".recent-list li").count(), 8);
      const lists = page.locator(".most-driven .top-list");
      assert.equal(await lists.count(), 2);
      assert.ok((await lists.nth(0).locator("li").count()) > 0, "most driven cars");
      assert.ok((await lists.nth(1).locator("li").count()) > 0, "most driven tracks");
      assert.equal(await page.getByRole("button", { name: "Reset stats" }).isDisabled(), false);

      // The other games and their search: the summary's count does not follow the search.
      const others = page.locator(".other-games");
      const summary = await others.locator("> summary").textContent();
      assert.match(summary, /^Other supported games \(\d+\)$/);
      await others.locator("> summary").click();
      await page.getByRole("searchbox", { name: "Search supported games" }).fill("zzz");
      await others.getByText(/^No supported game matches that search\./).waitFor();
      assert.equal(await others.locator("> summary").textContent(), summary);
      await page.getByRole("searchbox", { name: "Search supported games" }).fill(" rally ");
      assert.ok((await others.locator(".game-entry").count()) >= 3);
      await page.getByRole("searchbox", { name: "Search supported games" }).fill("");
      await others.locator("> summary").click();

      await page.locator(".page-area").evaluate((el) => el.scrollTo(0, 0));
      await shot(page, "driving");
      assert.deepEqual(page.errors, []);
    }
  }));

test("demo idle: the idle strip, no autostart hint in a browser, no game in the footer", () =>
  withBrowser(async ({ open }) => {
    const page = await open({ query: "?preview=1&idle=1" });
    await openDriving(page);
    const strip = page.locator(".idle-strip");
    await strip.getByText("No game running").waitFor();
    await strip.getByText(/^Last session: Assetto Corsa, 1h 30m, yesterday$/).waitFor();
    assert.equal(await page.getByRole("button", { name: "Start with computer" }).count(), 0);
    assert.equal(await page.locator(".footer-game").count(), 0);
    assert.equal(await page.locator(".now-playing").count(), 0);
    assert.equal(await page.locator(".live-car").count(), 0);
    await shot(page, "driving-idle");
    assert.deepEqual(page.errors, []);
  }));

test("empty statistics outside demo, and per-car setups that survive a reload", () =>
  withBrowser(async ({ open }) => {
    const page = await open();
    await openDriving(page);
    for (const text of [
      "No game running",
      "Your driving shows up here day by day.",
      "Shift in a game and your most used gears show up here.",
      "Games you play appear here.",
      "Sessions you finish show up here.",
    ]) {
      await page.getByText(text, { exact: true }).waitFor();
    }
    await page.getByText(/^Drive in Assetto Corsa, Assetto Corsa Competizione, iRacing, .* and your cars and tracks show up here\.$/).waitFor();
    assert.deepEqual(await page.locator(".tile-value").allTextContents(), ["0m", "0m", "0", "0"]);
    assert.equal(await page.getByRole("button", { name: "Reset stats" }).isDisabled(), true);

    const beamng = () => page.locator(".game-entry", { hasText: "BeamNG.drive" });
    const showBeamng = async () => {
      await page.locator(".other-games > summary").click();
      await page.getByRole("searchbox", { name: "Search supported games" }).fill("beamng");
      await beamng().locator(".car-settings > summary").click();
    };
    await showBeamng();
    const cars = beamng().locator(".car-settings");
    assert.equal(await cars.locator("summary").textContent(), "Car settings (0)");
    const field = cars.getByRole("combobox", { name: "Car name" });
    assert.equal(await field.getAttribute("maxlength"), "60");
    assert.equal(await cars.getByRole("button", { name: "Add car" }).isDisabled(), true);
    await field.fill("  Gavril D-Series  ");
    await field.press("Enter");
    assert.equal(await field.inputValue(), "");
    await field.fill("gavril d-series");
    await cars.getByRole("button", { name: "Add car" }).click();
    assert.equal(await cars.locator("summary").textContent(), "Car settings (1)");
    const row = cars.locator(".car-row");
    assert.equal(await row.locator(".car-name").textContent(), "Gavril D-Series");
    assert.deepEqual(await row.getByLabel("Shifter").locator("option").allTextContents(), ["Same as game", "Normal · H-pattern", "Sequential"]);
    await row.getByLabel("Shifter").selectOption("sequential");
    await row.getByLabel("Handbrake").selectOption("aggressive");
    await beamng().locator(".game-row").getByLabel("Shifter").selectOption("normal");

    await page.reload();
    await openDriving(page);
    await showBeamng();
    assert.equal(await beamng().locator(".game-row").getByLabel("Shifter").inputValue(), "normal");
    assert.equal(await row.getByLabel("Shifter").inputValue(), "sequential");
    assert.equal(await row.getByLabel("Handbrake").inputValue(), "aggressive");
    await row.getByRole("button", { name: "Remove Gavril D-Series" }).click();
    assert.equal(await cars.locator("summary").textContent(), "Car settings (0)");

    await page.reload();
    await openDriving(page);
    await showBeamng();
    assert.equal(await cars.locator("summary").textContent(), "Car settings (0)");
    assert.deepEqual(page.errors, []);
  }));
