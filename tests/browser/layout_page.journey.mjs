// The plain page and demo mode: every screen in five languages at both sizes (the walk is layoutWalk.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { statesFor } from "../common/screenStates.mjs";
import { report, walk } from "./layoutWalk.mjs";
import { withBrowser } from "./lib.mjs";

// No units, no update on offer: every state the page reaches by itself, and the driving page of each demo.
const ALL = statesFor([]);
const DRIVING = statesFor([], { only: ["driving", "driving-details"] });

test("the plain page and demo mode: every screen in five languages at both sizes", () =>
  withBrowser(async ({ open }) => {
    const faults = [];
    const page = await open();
    faults.push(...(await walk(page, "plain", ALL)));
    for (const [where, query, steps] of [
      ["demo", "?preview=1", ALL],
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
