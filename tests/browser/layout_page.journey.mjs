// The plain page and demo mode: every screen in five languages at both sizes (the walk is layoutWalk.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { DEVICES, DRIVING, GARAGE, SUPPORT, report, walk } from "./layoutWalk.mjs";
import { withBrowser } from "./lib.mjs";

test("the plain page and demo mode: every screen in five languages at both sizes", () =>
  withBrowser(async ({ open }) => {
    const faults = [];
    const page = await open();
    faults.push(...(await walk(page, "plain", [...GARAGE, ...DEVICES, ...DRIVING, ...SUPPORT])));
    for (const [where, query, steps] of [
      ["demo", "?preview=1", [...GARAGE, ...DEVICES, ...DRIVING, ...SUPPORT]],
      ["demo-ac", "?preview=1&game=ac", DRIVING],
      ["demo-beamng", "?preview=1&game=beamng", DRIVING],
      ["demo-idle", "?preview=1&idle=1", DRIVING],
    ]) {
      await page.goto(new URL(query, page.url()).href);
      faults.push(...(await walk(page, where, steps)));
    }
    assert.deepEqual(page.errors, []);
    report(faults);
  }));
