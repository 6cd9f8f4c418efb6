// A plain browser start over stored statistics and setups holding values of the right type that cannot
// be used (dates that are not dates, infinite or absurd counts, days not on the calendar, blank names):
// the odd records are left out, the good ones shown, and every screen opens.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shot, withBrowser } from "./lib.mjs";

const good = { seconds: 5400, sessions: 2, shifts: 310, pulls: 12, gears: { 3: 120, 4: 90 }, lastPlayed: "2026-03-01T10:00:00.000Z" };
const entry = { game: "acc", startedAt: "2026-03-01T10:00:00.000Z", seconds: 2700, onTrack: 2400, shifts: 150, pulls: 6, car: "BMW M4 GT3", track: "Spa" };
const stats = {
  version: 1,
  games: {
    acc: good,
    iracing: { ...good, lastPlayed: "not a date" },
    ams2: { ...good, lastPlayed: "2026-02-30T10:00:00.000Z" },
    lmu: { ...good, sessions: 1e300 },
    rfactor2: { ...good, seconds: "<inf>" },
  },
  history: [
    entry,
    { ...entry, startedAt: "not a date" },
    { ...entry, startedAt: "2026-04-31T08:00:00.000Z" },
    { ...entry, startedAt: "2026-03-02T10:00:00.000Z", seconds: "<inf>" },
    { ...entry, startedAt: "2026-03-03T10:00:00.000Z", shifts: -4 },
  ],
  days: { "2026-03-01": 2700, "2026-02-30": 600, "2026-03-02": "<inf>", "2026-03-03": -60 },
};
const setups = { acc: { shifter: "sequential", handbrake: "linear", cars: { "": { shifter: "normal" }, "BMW M4 GT3": {} }, picked: " ", ids: { "": "x" } } };
// JSON has no infinities, but a stored 1e999 parses as one.
const storedText = (value) => JSON.stringify(value).replaceAll('"<inf>"', "1e999");

const STEP = { timeout: 15_000 };

test("stored values that cannot be used: every screen opens, the good records show", () =>
  withBrowser(async ({ open }) => {
    const page = await open();
    await page.evaluate(
      (items) => items.forEach(([key, text]) => localStorage.setItem(key, text)),
      [
        ["quorvel:driving-stats:v1", storedText(stats)],
        ["quorvel:setups:v1", storedText(setups)],
      ],
    );
    await page.reload();
    const rail = page.getByRole("navigation", { name: "Primary navigation" });
    const title = page.getByRole("heading", { level: 1 });
    const show = async (button, heading) => {
      await rail.getByRole("button", { name: button, exact: true }).click(STEP);
      await title.filter({ hasText: heading }).waitFor(STEP);
    };

    await title.filter({ hasText: "My garage" }).waitFor(STEP);
    await page.locator(".driving-card").getByText("Assetto Corsa Competizione").waitFor(STEP);

    await show("Your driving", "Your driving");
    const played = page.locator(".game-entry", { hasText: "Assetto Corsa Competizione" });
    await played.getByText(/^Last played /).waitFor(STEP);
    // Only the good game counts as played: the odd ones are among the other games.
    assert.match(await page.locator(".other-games > summary").textContent(), /\(\d+\)$/);
    for (const name of ["iRacing", "Automobilista 2", "Le Mans Ultimate", "rFactor 2"]) {
      assert.equal(await page.locator(".game-entry", { hasText: name }).getByText(/^Last played /).count(), 0, name);
    }
    assert.equal(await page.locator(".recent-list li").count(), 1);
    await shot(page, "stored-driving");

    await show("My garage", "My garage");
    await page.getByRole("button", { name: "Connect & configure" }).click(STEP);
    await title.filter({ hasText: "Device settings" }).waitFor(STEP);
    await show("Help & guides", "Help & guides");
    await page.getByRole("heading", { name: "Getting started" }).waitFor(STEP);

    assert.equal(await page.getByText("This page could not be shown.").count(), 0);
    assert.deepEqual(page.errors, []);
  }));
