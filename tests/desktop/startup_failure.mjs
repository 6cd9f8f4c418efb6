// Start-up fails before any window when the shell cannot reach a display.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { APP } from "./harness.mjs";

test("without a display the process ends with code 101 and the shell's error", () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(APP, [], { env, encoding: "utf8", timeout: 60000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^error while running Quorvel Desktop: .+\n$/);
});
