// The real executable: its window, the embedded page, the policy, the command surface's own answers,
// the capability and the autostart entry.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";

import { APP, PAGE_ORIGIN, sleep, withProfile } from "./harness.mjs";

const fetchInPage = `
  const [path, done] = arguments;
  fetch(path).then(
    (r) => r.text().then((body) => done({
      status: r.status,
      type: r.headers.get("content-type"),
      policy: r.headers.get("content-security-policy"),
      body,
    })),
    (error) => done({ error: String(error) }));`;

test("the window opens centred at its size, with the page from the embedded table", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    assert.equal(await app.url(), `${PAGE_ORIGIN}/index.html`);
    // The screen is 1920 x 1080.
    assert.deepEqual(await app.command("GET", "/window/rect"), { x: 280, y: 110, width: 1360, height: 860 });
    const page = await app.script(`return {
      title: document.title,
      lang: document.documentElement.lang,
      theme: document.querySelector('meta[name="theme-color"]')?.content,
      scripts: [...document.scripts].map((s) => ({ src: s.src, type: s.type, crossOrigin: s.crossOrigin })),
      styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.crossOrigin),
      rendered: document.getElementById("root").childNodes.length > 0,
      background: getComputedStyle(document.body).backgroundColor,
    }`);
    assert.equal(page.title, "Quorvel Control Center");
    assert.equal(page.theme, "#090b0f");
    assert.equal(page.scripts.length, 1);
    assert.match(page.scripts[0].src, /^quorvel:\/\/localhost\/assets\/[^/]+\.js$/);
    assert.equal(page.scripts[0].type, "module");
    assert.equal(page.scripts[0].crossOrigin, "anonymous");
    assert.deepEqual(page.styles, ["anonymous"]);
    assert.ok(page.rendered, "the bundle rendered into #root");

    // The page's policy carries the hash of exactly the script bundle that is served.
    const html = await app.asyncScript(fetchInPage, "/index.html");
    assert.equal(html.status, 200);
    assert.match(html.type, /^text\/html/);
    const bundle = await app.asyncScript(fetchInPage, new URL(page.scripts[0].src).pathname);
    assert.match(bundle.type, /^text\/javascript/);
    assert.equal(bundle.policy, null);
    const hash = createHash("sha256").update(bundle.body, "utf8").digest("base64");
    assert.ok(html.policy.includes(`script-src 'self' 'sha256-${hash}'`), html.policy);
    assert.ok(html.policy.startsWith("default-src 'self'; "), html.policy);

    // A missing file under /assets/ is answered with the page itself, policy included.
    const missing = await app.asyncScript(fetchInPage, "/assets/missing-00000000.js");
    assert.equal(missing.status, 200);
    assert.equal(missing.body, html.body);
    assert.equal(missing.policy, html.policy);

    // The window cannot be made smaller than its minimum.
    const shrunk = await app.command("POST", "/window/rect", { width: 800, height: 500 });
    assert.deepEqual([shrunk.width, shrunk.height], [1100, 680]);
    await app.close();
  }));

test("an inline script added to the page is refused by the policy", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    const outcome = await app.asyncScript(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.appendChild(script);
      setTimeout(() => done({ ran: window.__inlineRan === true, violations }), 500);`);
    assert.deepEqual(outcome, { ran: false, violations: ["script-src-elem"] });
    await app.close();
  }));

test("the window keeps the app's page when something tries to navigate it away", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    await app.script("window.__stillHere = true");
    // What a file dropped on the window, or a stray link, would do.
    for (const target of ["file:///etc/hostname", "https://quorvel.example/", "about:blank"]) {
      await app.script("location.href = arguments[0]", target);
      await sleep(300);
      const stayed = await app.script("return window.__stillHere === true && location.href.startsWith(arguments[0])", `${PAGE_ORIGIN}/`);
      assert.equal(stayed, true, target);
    }
    await app.close();
  }));

test("the surface's own failures come back with their exact texts", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    const cases = [
      ["no_such_command", {}, "Command no_such_command not found"],
      // The simulated executable's test-only command does not exist in the real one.
      ["test_emit_event", { event: "firmware-progress", payload: "{}" }, "Command test_emit_event not found"],
      ["Game_details", { source: "ac" }, "Command Game_details not found"],
      ["game_details ", { source: "ac" }, "Command game_details  not found"],
      ["game_details", {}, "invalid args `source` for command `game_details`: command game_details missing required key source"],
      ["game_details", { source: null }, "invalid args `source` for command `game_details`: invalid type: null, expected a string"],
      ["flash_firmware", { image: [1, 256] }, "invalid args `image` for command `flash_firmware`: invalid value: integer `256`, expected u8"],
      ["flash_firmware", { image: [1.5] }, "invalid args `image` for command `flash_firmware`: invalid type: floating point `1.5`, expected u8"],
      ["plugin:opener|open_url", { url: "https://quorvel.example/" }, "Command plugin:opener|open_url not allowed by ACL"],
      ["plugin:opener|open_path", { path: "/etc/passwd" }, "Command plugin:opener|open_path not allowed by ACL"],
      ["plugin:autostart|Enable", {}, "Command plugin:autostart|Enable not allowed by ACL"],
    ];
    for (const [cmd, args, message] of cases) {
      assert.deepEqual(await app.invoke(cmd, args), { ok: false, error: message }, cmd);
    }
    // Arguments sent as raw bytes instead of an object.
    const bytes = await app.asyncScript(`
      const done = arguments[0];
      window.__QUORVEL_INTERNALS__.invoke("game_details", new Uint8Array([1, 2])).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(bytes, {
      ok: false,
      error: "invalid args `source` for command `game_details`: command game_details expected a value for key source but the IPC call used a bytes payload",
    });
    // A recognised command with good arguments is answered by its body.
    assert.deepEqual(await app.invoke("game_details", { source: "no-such-source" }), { ok: true, value: null });
    await app.close();
  }));

test("autostart round trip writes and removes the login entry", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    const entry = join(profile.configHome, "autostart", "Quorvel Control Center.desktop");
    assert.deepEqual(await app.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });
    assert.deepEqual(await app.invoke("plugin:autostart|enable"), { ok: true, value: null });
    const text = await readFile(entry, "utf8");
    const exec = text.match(/^Exec=(.*)$/m)?.[1];
    // The running executable and the argument; a path with reserved characters is quoted (unit-tested).
    if (/[\s"'\\><~|&;$*?#()`%]/.test(APP)) assert.match(exec, /^".+" --autostart$/);
    else assert.equal(exec, `${APP} --autostart`);
    assert.match(text, /^\[Desktop Entry\]\nType=Application\n/);
    assert.match(text, /^Name=Quorvel Control Center$/m);
    assert.deepEqual(await app.invoke("plugin:autostart|is_enabled"), { ok: true, value: true });
    assert.deepEqual(await app.invoke("plugin:autostart|disable"), { ok: true, value: null });
    await assert.rejects(stat(entry), { code: "ENOENT" });
    assert.deepEqual(await app.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });
    await app.close();
  }));

test("the page may copy text to the clipboard", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: APP });
    const outcome = await app.asyncScript(`
      const done = arguments[0];
      const field = document.createElement("textarea");
      field.value = "diagnostics report";
      document.body.appendChild(field);
      field.select();
      const command = document.execCommand("copy");
      field.remove();
      navigator.clipboard.writeText("diagnostics report").then(
        () => done({ command, api: "written" }), (error) => done({ command, api: String(error) }));`);
    assert.deepEqual(outcome, { command: true, api: "written" });
    await app.close();
  }));
