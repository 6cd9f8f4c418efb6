// The simulated executable itself: a bad unit list is refused with its message, and the folder of the
// units' ports goes with the process however it is stopped short of SIGKILL.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { withProfile, SIM_APP, waitFor } from "./harness.mjs";

// A private TMPDIR, so that other runs' folders never count.
async function withTmp(fn) {
  const dir = await mkdtemp(join(tmpdir(), "quorvel-simtmp-"));
  try {
    return await fn(dir);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const simFolders = async (dir) => (await readdir(dir)).filter((name) => name.startsWith("quorvel-sim-"));

test("a bad unit list ends the simulator with its message, without a crash or a folder", () =>
  withTmp(async (dir) => {
    for (const units of ["bogus", "shifter-dorva:nonsense"]) {
      const result = spawnSync(SIM_APP, [], {
        env: { ...process.env, TMPDIR: dir, QUORVEL_SIM_UNITS: units },
        encoding: "utf8",
        timeout: 60000,
      });
      assert.equal(result.signal, null, `${units}: ${result.stderr}`);
      assert.equal(result.status, 2, units);
      assert.match(result.stderr, /^QUORVEL_SIM_UNITS: (unknown simulated model|bad simulated unit setting) "[^"]+"\n$/);
      assert.deepEqual(await simFolders(dir), [], units);
    }
  }));

test("SIGTERM and SIGINT remove the units' port folder", () =>
  withTmp(async (dir) => {
    for (const signal of ["SIGTERM", "SIGINT"]) {
      const app = spawn(SIM_APP, [], {
        env: { ...process.env, TMPDIR: dir, NO_AT_BRIDGE: "1" },
        stdio: ["ignore", "ignore", "inherit"],
      });
      const ended = new Promise((resolve) => app.once("exit", (code, signalCode) => resolve({ code, signalCode })));
      try {
        const [folder] = await waitFor(async () => {
          const found = await simFolders(dir);
          return found.length === 1 && (await readdir(join(dir, found[0]))).includes("ttyACM0") && found;
        }, { what: "the units' ports" });
        assert.ok(folder);
        app.kill(signal);
        assert.deepEqual(await ended, { code: null, signalCode: signal }, "ends as the signal ends it");
        assert.deepEqual(await simFolders(dir), [], signal);
      } finally {
        app.kill("SIGKILL");
      }
    }
  }));

test("a session closed through the driver leaves no folder", () =>
  withTmp((dir) =>
    withProfile(async (profile) => {
      const app = await profile.launch({ binary: SIM_APP, env: { TMPDIR: dir } });
      assert.equal((await simFolders(dir)).length, 1);
      await app.close();
      await waitFor(async () => (await simFolders(dir)).length === 0, {
        timeout: 20000,
        what: "the folder to go",
      });
    }),
  ));
