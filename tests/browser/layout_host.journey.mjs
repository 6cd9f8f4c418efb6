// The desktop host: every screen in five languages at both sizes (the walk is layoutWalk.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { statesFor } from "../common/screenStates.mjs";
import { report, walk } from "./layoutWalk.mjs";
import { RELEASES, distWithReleases, withBrowser } from "./lib.mjs";

// The desktop host: connected shifter and handbrake, a release on offer, and start-with-computer off.
const HOST_ANSWERS = `(() => {
  const host = window.__bus.host;
  const answer = host.responder;
  const release = { version: "9.9.0", url: "${RELEASES}/download/9.9.0", notes: "Faster start.\\nClearer gear use.", publishedAt: "2026-12-01" };
  host.responder = (cmd, args) =>
    cmd === "plugin:autostart|is_enabled" ? false : cmd === "fetch_update_manifest" ? release : answer(cmd, args);
})();`;

let releases;
test.before(async () => {
  releases = await distWithReleases();
});
test.after(() => releases.temporary && rm(releases.dir, { recursive: true, force: true }));

test("the desktop host: connected units, an update offer and start-with-computer off, in five languages", () =>
  withBrowser(
    async ({ open }) => {
      const page = await open({ host: true, init: HOST_ANSWERS });
      const faults = await walk(page, "host", statesFor(["units", "release"]));
      assert.deepEqual(page.errors, []);
      report(faults);
    },
    { dist: () => releases.dir },
  ));
