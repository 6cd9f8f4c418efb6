// Browser journeys: the built page served on 127.0.0.1 and driven in Debian's Chromium through
// playwright-core, in demo mode or with a fake host injected by an init script.
//
//   import { test } from "node:test";
//   import { withBrowser } from "./lib.mjs";
//   test("what the user sees", () => withBrowser(async ({ open }) => {
//     const page = await open({ query: "?preview=1", size: [1280, 800] });   // or { host: true }
//     ...
//   }));
//
// QUORVEL_UI_DIST names the built page; QUORVEL_SCREENSHOTS the folder for screenshots.
import { createServer } from "node:http";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { recordToastsInPage, toastRecordedInPage } from "../common/toasts.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "../../ui");
const requireUi = createRequire(join(uiDir, "package.json"));
const { chromium } = requireUi("playwright-core");

export const DIST = process.env.QUORVEL_UI_DIST ?? join(uiDir, "dist");
export const SHOTS = process.env.QUORVEL_SCREENSHOTS ?? join(process.cwd(), "screenshots");
export const SIZES = { wide: [1280, 800], narrow: [1100, 800] };
const CHROMIUM = process.env.QUORVEL_CHROMIUM ?? "/usr/bin/chromium";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".bin": "application/octet-stream",
};

function serve(root) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root) || path.endsWith("/")) file = join(root, "index.html");
    try {
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

// The release service's origin of the test page; the journeys answer its manifest themselves.
export const RELEASES = "https://releases.quorvel.test";

/** The page built for RELEASES: the build's own copy when there is one, else built here into a temporary folder. */
export async function distWithReleases() {
  const built = process.env.QUORVEL_UI_TEST_RELEASES_DIST;
  if (built && existsSync(join(built, "index.html"))) return { dir: built, temporary: false };
  const dir = await mkdtemp(join(tmpdir(), "quorvel-releases-"));
  const { build } = requireUi("vite");
  process.env.QUORVEL_RELEASE_ORIGIN = RELEASES;
  try {
    await build({ root: uiDir, configFile: join(uiDir, "vite.config.ts"), logLevel: "silent", build: { outDir: dir, emptyOutDir: true } });
  } finally {
    delete process.env.QUORVEL_RELEASE_ORIGIN;
  }
  return { dir, temporary: true };
}

let hostScript = null;
/** The fake host as one script, bundled once per process from the test fakes. */
async function fakeHostScript() {
  if (hostScript) return hostScript;
  const { build } = requireUi("vite");
  const output = await build({
    configFile: false,
    logLevel: "silent",
    root: uiDir,
    build: {
      write: false,
      minify: false,
      lib: { entry: join(here, "fakeHostPage.ts"), formats: ["iife"], name: "fakeHostPage" },
    },
  });
  hostScript = (Array.isArray(output) ? output[0] : output).output[0].code;
  return hostScript;
}

/** `dist` names another built page, or a function that answers it once the test runs. */
export async function withBrowser(body, { dist = DIST } = {}) {
  const server = await serve(resolve(typeof dist === "function" ? dist() : dist));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
  const contexts = [];
  // `init`: a script run after the fake host and before the page's own (to script the host's answers).
  const open = async ({ query = "", size = SIZES.wide, host = false, init = null } = {}) => {
    const context = await browser.newContext({ viewport: { width: size[0], height: size[1] } });
    contexts.push(context);
    // Generous waits: the suite shares the machine with the rest of the build's tests.
    context.setDefaultTimeout(60000);
    if (host) await context.addInitScript({ content: await fakeHostScript() });
    if (init) await context.addInitScript({ content: init });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    page.errors = errors;
    await page.goto(`${origin}/${query}`);
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    return page;
  };
  try {
    await body({ open, origin });
  } finally {
    for (const context of contexts) await context.close().catch(() => {});
    await browser.close();
    server.close();
  }
}

/** Writes a screenshot into the build folder, named by what it shows and the window width. */
export async function shot(page, name) {
  await mkdir(SHOTS, { recursive: true });
  const { width } = page.viewportSize();
  await page.screenshot({ path: join(SHOTS, `${name}-${width}.png`) });
}

// Records every change of the toast from now on (see ../common/toasts.mjs).
export async function recordToasts(page) {
  await page.evaluate(recordToastsInPage);
}

// Waits until a recorded toast has shown `text`.
export async function toastShown(page, text, timeout = 30000) {
  await page.waitForFunction(toastRecordedInPage, text, { timeout });
}
