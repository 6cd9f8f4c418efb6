// The page speaks the language chosen on this computer, from the first paint and across restarts.
import assert from "node:assert/strict";
import { test } from "node:test";

import { APP, waitFor, withProfile } from "./harness.mjs";

const LOCALE_KEY = "quorvel:locale:v1";

// The web view takes its preferred language from the C library's locale; pin one the page does not speak.
const PLAIN_LOCALE = { LC_ALL: "C.UTF-8", LANGUAGE: "" };

const pageLanguage = (app) => app.script("return document.documentElement.lang");

async function reload(app) {
  await app.script("location.reload()");
  await app.ready();
}

test("a stored language is used at start, a switch survives a restart, and lang follows", () =>
  withProfile(async (profile) => {
    // Nothing stored and no preferred language the page speaks: English, and nothing is written.
    let app = await profile.launch({ binary: APP, env: PLAIN_LOCALE });
    await waitFor(async () => (await pageLanguage(app)) === "en", { what: "lang to be set" });
    assert.equal(await app.script(`return localStorage.getItem('${LOCALE_KEY}')`), null);

    // A stored choice wins over the system language.
    await app.script(`localStorage.setItem('${LOCALE_KEY}', 'fr')`);
    await reload(app);
    await waitFor(async () => (await pageLanguage(app)) === "fr", { what: "lang to become fr" });
    await app.close();

    app = await profile.launch({ binary: APP, env: PLAIN_LOCALE });
    await waitFor(async () => (await pageLanguage(app)) === "fr", { what: "French after a restart" });

    // Switch to Chinese, then restart again.
    await app.script(`localStorage.setItem('${LOCALE_KEY}', 'zh')`);
    await reload(app);
    await waitFor(async () => (await pageLanguage(app)) === "zh", { what: "lang to become zh" });
    await app.close();

    app = await profile.launch({ binary: APP, env: PLAIN_LOCALE });
    await waitFor(async () => (await pageLanguage(app)) === "zh", { what: "Chinese after a restart" });
    assert.equal(await app.script(`return localStorage.getItem('${LOCALE_KEY}')`), "zh");

    // A stored code the page does not speak is ignored, and left in place.
    await app.script(`localStorage.setItem('${LOCALE_KEY}', 'EN')`);
    await app.close();
    app = await profile.launch({ binary: APP, env: PLAIN_LOCALE });
    await waitFor(async () => (await pageLanguage(app)) === "en", { what: "English past an unknown code" });
    assert.equal(await app.script(`return localStorage.getItem('${LOCALE_KEY}')`), "EN");
    await app.close();
  }));
