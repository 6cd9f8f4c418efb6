// The update offer in the desktop window: the simulated executable whose page is built for a release
// service at a test address, mapped to a local HTTPS server. The dialog opens, Download hands the
// release page to the desktop's opener (a recorder stands in for the browser), and Skip is kept across
// a restart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { withProfile, pageOf, waitFor } from "./harness.mjs";
import { OFFERED_RELEASE as RELEASE, RELEASES_APP as APP, offerRelease } from "./services.mjs";

const DOWNLOAD = RELEASE.url;
const SHOTS = process.env.QUORVEL_SCREENSHOTS;

// Makes a recorder the profile's handler for https addresses; returns the file it writes them to.
async function recordOpenedPages(profile, root) {
  const log = join(root, "opened.txt");
  const recorder = join(root, "record-open");
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(recorder, 0o755);
  const applications = join(profile.dataHome, "applications");
  await mkdir(applications, { recursive: true });
  await writeFile(
    join(applications, "quorvel-test-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  await mkdir(profile.configHome, { recursive: true });
  await writeFile(
    join(profile.configHome, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=quorvel-test-recorder.desktop\n",
  );
  return async () => (await readFile(log, "utf8").catch(() => "")).split("\n").filter(Boolean);
}

const openDialog = (app) =>
  app.script(`const d = document.querySelector("dialog[open]"); return d && d.querySelector("h2")?.textContent;`);

test("an offered release in the window: Download through the opener, Skip kept across a restart", () =>
  withProfile(async (profile) => {
    const root = await mkdtemp(join(tmpdir(), "quorvel-update-journey-"));
    const { server, env: releases } = await offerRelease(root);
    const opened = await recordOpenedPages(profile, root);
    const env = { QUORVEL_SIM_UNITS: "", ...releases };
    try {
      let app = await profile.launch({ binary: APP, env });
      let page = pageOf(app);
      await page.until("the update dialog", async () => (await openDialog(app)) === "Version 9.9.0 is ready");
      assert.match(await page.text("dialog[open]"), /You are on 0\.3\.4\. Download the new installer, run it, and reopen the app\./);
      if (SHOTS) {
        await mkdir(SHOTS, { recursive: true });
        for (const [width, height] of [[1280, 800], [1100, 800]]) {
          await app.command("POST", "/window/rect", { width, height });
          await page.until("the window's new width", async () => (await app.script("return window.innerWidth")) <= width);
          const png = await app.screenshot();
          await writeFile(join(SHOTS, `desktop-update-dialog-${width}.png`), png);
        }
      }

      assert.equal(await page.text("dialog[open] .notes-box p"), RELEASE.notes);
      // Download hands the release page to the desktop's opener and leaves the dialog open.
      await page.click("Download 9.9.0", "dialog[open]");
      assert.deepEqual(await waitFor(async () => (await opened()).length > 0 && (await opened()), { what: "the opener" }), [DOWNLOAD]);
      assert.equal(await openDialog(app), "Version 9.9.0 is ready");

      await page.click("Skip this version", "dialog[open]");
      await page.until("the dialog to close", async () => (await openDialog(app)) === null);
      await app.close();

      // After a restart the release is checked again and stays skipped.
      const manifestChecks = async () => (await server.requests()).filter((r) => r.path === "/api/releases/desktop").length;
      const checksBefore = await manifestChecks();
      app = await profile.launch({ binary: APP, env });
      page = pageOf(app);
      await page.click("Help & guides");
      await page.until("the skipped release in the panel", async () =>
        (await page.text(".page-area"))?.includes("Version 9.9.0 was skipped. It will be offered again if a newer release appears."));
      assert.equal(await openDialog(app), null);
      assert.equal(await manifestChecks(), checksBefore + 1, "one check at start");

      // Stop skipping brings the offer back.
      await page.click("Stop skipping");
      await page.until("the update dialog again", async () => (await openDialog(app)) === "Version 9.9.0 is ready");
      assert.deepEqual(await opened(), [DOWNLOAD]);
      await app.close();
    } finally {
      server.stop();
      await rm(root, { recursive: true, force: true });
    }
  }));
