// The settings panel and the update dialog: the five languages, and a release offered by a manifest that
// the test serves in place of the release service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { RELEASES, SIZES, distWithReleases, shot, withBrowser } from "./lib.mjs";

const openSupport = async (page, name = "Help & guides") => page.getByRole("button", { name, exact: true }).click();

const LANGUAGES = [
  { code: "es", button: "Español", title: "Ayuda y guías", heading: "Primeros pasos", copy: "Copiar diagnóstico", group: "Idioma" },
  { code: "fr", button: "Français", title: "Aide et guides", heading: "Bien démarrer", copy: "Copier le diagnostic", group: "Langue" },
  { code: "zh", button: "中文", title: "帮助与指南", heading: "快速上手", copy: "复制诊断信息", group: "语言" },
  { code: "id", button: "Bahasa Indonesia", title: "Bantuan & panduan", heading: "Memulai", copy: "Salin diagnostik", group: "Bahasa" },
  { code: "en", button: "English", title: "Help & guides", heading: "Getting started", copy: "Copy diagnostics", group: "Language" },
];

test("switching to each of the five languages, kept across a reload", () =>
  withBrowser(async ({ open }) => {
    const page = await open();
    await openSupport(page);
    let group = "Language";
    for (const language of LANGUAGES) {
      await page.getByRole("group", { name: group }).getByRole("button", { name: new RegExp(`^${language.button}`) }).click();
      group = language.group;
      const button = page.getByRole("group", { name: group }).getByRole("button", { name: new RegExp(`^${language.button}`) });
      assert.equal(await page.evaluate(() => document.documentElement.lang), language.code);
      assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), language.title);
      await page.getByRole("heading", { name: language.heading }).waitFor();
      await page.getByRole("button", { name: language.copy }).waitFor();
      assert.equal(await button.getAttribute("aria-pressed"), "true");
      assert.equal(await page.locator(".language-button.selected").count(), 1);
      // Pressing the chosen language again keeps it.
      await button.click();
      assert.equal(await page.evaluate(() => document.documentElement.lang), language.code);
      if (language.code === "zh") {
        await page.reload();
        await page.getByRole("navigation").first().waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.lang), "zh");
        await openSupport(page, "帮助与指南");
        assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "帮助与指南");
      }
    }
    // Outside the desktop host there is neither the start-with-computer nor the usage switch.
    assert.equal(await page.getByText("Start with your computer").count(), 0);
    assert.equal(await page.getByText("Share anonymous usage").count(), 0);
    await page.getByText("Update checks are not configured in this build.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Check for updates" }).count(), 0);
    assert.equal(await page.locator("dialog").count(), 0);
    assert.deepEqual(page.errors, []);
  }));

// ---- updates: a page built with a release origin, whose manifest each test answers ----

const MANIFEST = `${RELEASES}/api/releases/desktop`;
const DOWNLOAD = `${RELEASES}/download/9.9.0`;

let dist;
test.before(async () => {
  dist = await distWithReleases();
});
test.after(() => dist.temporary && rm(dist.dir, { recursive: true, force: true }));

/** Answers the manifest address with what `manifest()` holds at each request; counts the requests. */
async function serveManifest(context, manifest) {
  const served = { count: 0 };
  await context.route(MANIFEST, (route) => {
    served.count++;
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(manifest()) });
  });
  await context.route(`${RELEASES}/download/**`, (route) => route.fulfill({ status: 200, body: "installer page" }));
  return served;
}

const release = { version: "9.9.0", url: DOWNLOAD, notes: "Faster start.\nClearer gear use.", publishedAt: "2026-12-01" };

test("an offered release: remind me later, skip, stop skipping, and the download page", () =>
  withBrowser(
    async ({ open }) => {
      const page = await open({ query: "?idle=1" });
      const context = page.context();
      await serveManifest(context, () => release);
      await page.reload();
      const dialog = page.getByRole("dialog", { name: "Version 9.9.0 is ready" });
      await dialog.waitFor();
      await dialog.getByText("You are on 0.3.4. Download the new installer, run it, and reopen the app.").waitFor();
      await dialog.getByText("What changed").waitFor();
      assert.equal(await dialog.locator(".notes-box p").innerText(), "Faster start.\nClearer gear use.");
      await dialog.getByText(/^Published /).waitFor();
      for (const size of Object.values(SIZES)) {
        await page.setViewportSize({ width: size[0], height: size[1] });
        await shot(page, "update-dialog");
      }
      await page.setViewportSize({ width: SIZES.wide[0], height: SIZES.wide[1] });

      // The download opens the page in a new window and leaves the dialog open.
      const [popup] = await Promise.all([context.waitForEvent("page"), dialog.getByRole("button", { name: "Download 9.9.0" }).click()]);
      assert.equal(popup.url(), DOWNLOAD);
      await popup.close();
      await dialog.waitFor();

      // Remind me later: closed for this run, also after another check.
      await dialog.getByRole("button", { name: "Remind me later", exact: true }).last().click();
      assert.equal(await page.locator("dialog").count(), 0);
      await openSupport(page);
      await page.getByText("Version 9.9.0 is available.").waitFor();
      await page.getByRole("button", { name: "Check for updates" }).click();
      await page.getByRole("button", { name: "Check for updates" }).waitFor();
      assert.equal(await page.locator("dialog").count(), 0);

      // Skip in the panel; the skip is kept across a reload.
      await page.locator(".offer-box").getByRole("button", { name: "Skip this version" }).click();
      await page.getByText("Version 9.9.0 was skipped. It will be offered again if a newer release appears.").waitFor();
      await page.reload();
      await openSupport(page);
      await page.getByRole("button", { name: "Stop skipping" }).waitFor();
      assert.equal(await page.locator("dialog").count(), 0);

      // Stop skipping: the offer is back and the dialog opens again; Escape puts it away.
      await page.getByRole("button", { name: "Stop skipping" }).click();
      await dialog.waitFor();
      await page.getByRole("button", { name: "Check for updates" }).waitFor({ state: "attached" });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // Skip in the dialog after a reload.
      await page.reload();
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Skip this version" }).click();
      await dialog.waitFor({ state: "detached" });
      await openSupport(page);
      await page.getByRole("button", { name: "Stop skipping" }).waitFor();
      await shot(page, "support-update");
      assert.deepEqual(page.errors, []);
    },
    { dist: () => dist.dir },
  ));

test("a mandatory release cannot be put away", () =>
  withBrowser(
    async ({ open }) => {
      const page = await open({ query: "?idle=1" });
      await serveManifest(page.context(), () => ({ ...release, minimumVersion: "9.0.0" }));
      await page.evaluate(() => localStorage.setItem("quorvel:ignored-updates:v1", JSON.stringify(["9.9.0"])));
      await page.reload();
      const dialog = page.getByRole("dialog", { name: "Version 9.9.0 is ready" });
      await dialog.waitFor();
      await dialog.getByText("Version 9.9.0 is required. This update cannot be skipped.").waitFor();
      for (const name of ["Remind me later", "Skip this version"]) {
        assert.equal(await dialog.getByRole("button", { name }).count(), 0);
      }
      for (let i = 0; i < 3; i++) await page.keyboard.press("Escape");
      await dialog.waitFor();
      assert.equal(await page.evaluate(() => document.querySelector("dialog").open), true);
      // Everything behind the dialog is inert.
      await assert.rejects(page.getByRole("button", { name: "Help & guides" }).click({ timeout: 1500 }));
      assert.equal(await page.evaluate(() => document.querySelector(".rail-button").closest("dialog")), null);
      assert.equal(await page.evaluate(() => document.querySelector("dialog").matches(":modal")), true);
      const [popup] = await Promise.all([
        page.context().waitForEvent("page"),
        dialog.getByRole("button", { name: "Download 9.9.0" }).click(),
      ]);
      await popup.close();
      await dialog.waitFor();
      await shot(page, "update-dialog-mandatory");
      assert.deepEqual(page.errors, []);
    },
    { dist: () => dist.dir },
  ));
