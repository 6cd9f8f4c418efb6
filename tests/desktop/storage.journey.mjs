// Local storage lives in the per-user data folder and survives a restart.
import assert from "node:assert/strict";
import { stat } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";

import { APP, withProfile } from "./harness.mjs";

test("a value in local storage survives a restart", () =>
  withProfile(async (profile) => {
    let app = await profile.launch({ binary: APP });
    assert.equal(await app.script("return localStorage.getItem('quorvel:journey:v1')"), null);
    await app.script("localStorage.setItem('quorvel:journey:v1', JSON.stringify({ kept: 'é ✓' }))");
    await app.close();

    assert.ok((await stat(join(profile.dataHome, "app.quorvel.control-center"))).isDirectory());

    app = await profile.launch({ binary: APP });
    assert.equal(await app.script("return localStorage.getItem('quorvel:journey:v1')"), '{"kept":"é ✓"}');
    await app.close();
  }));

test("another profile does not see it", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    assert.equal(await app.script("return localStorage.length"), 0);
    await app.close();
  }));
