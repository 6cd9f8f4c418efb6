// Desktop journeys: the real executable (or the simulated one) in a real window under Xvfb, driven
// through WebKitWebDriver with a small WebDriver client.
//
// How to add a journey:
//   - Create tests/desktop/<topic>.journey.mjs; CMake registers every such file as one ctest test that
//     runs `xvfb-run -a node <file>` (so each file gets its own X display).
//   - In it, use node:test and this harness:
//
//       import { test } from "node:test";
//       import assert from "node:assert/strict";
//       import { withProfile, SIM_APP } from "./harness.mjs";
//
//       test("what the user sees", () => withProfile(async (profile) => {
//         const app = await profile.launch({ binary: SIM_APP, args: [], env: { QUORVEL_SIM_UNITS: "..." } });
//         assert.equal(await app.script("return document.title"), "Quorvel Control Center");
//         assert.deepEqual(await app.invoke("list_serial_devices"), { ok: true, value: [] });
//         await app.close();
//       }));
//
//   - `withProfile` gives the journey its own temporary HOME and XDG_* folders (removed afterwards) and its
//     own D-Bus session bus;
//     launch the app again from the same profile to see what persists.
//   - `app.script(body, ...args)` runs a synchronous script in the page; `app.asyncScript(body, ...args)`
//     one that calls its last argument when done; `app.invoke(cmd, args)` calls a command through the
//     page's internals and answers { ok: true, value } or { ok: false, error }.
//   - `profile.launch({ ..., attach: true })` starts the app itself and attaches the driver to it, for
//     journeys in which the page's process ends while the app runs on: `app.reattach()` opens a new
//     session, `app.pid`, `app.pageProcess()` and `app.stderr()` show the app from outside.
//   - APP is the real executable, SIM_APP the one built with the simulated platform (and its
//     test-only commands); both come from the environment CMake sets.
import { execFile, spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { recordToastsInPage, toastRecordedInPage } from "../common/toasts.mjs";
import { childProcesses, running } from "./processes.mjs";

export const APP = process.env.QUORVEL_APP;
export const SIM_APP = process.env.QUORVEL_APP_SIM;
const DRIVER = process.env.QUORVEL_WEBDRIVER ?? "WebKitWebDriver";
export const PAGE_ORIGIN = "quorvel://localhost";

const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls fn until it returns a truthy value or the time runs out.
export async function waitFor(fn, { timeout = 30000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

// Fails at once, naming the path, when the program is missing or may not be run: the driver would only
// time out waiting for its window.
export function assertExecutable(path) {
  if (!path) throw new Error("the executable's path is not set (QUORVEL_APP / QUORVEL_APP_SIM)");
  try {
    accessSync(path, constants.X_OK);
  } catch (error) {
    throw new Error(`cannot launch ${path}: ${error.code === "ENOENT" ? "no such file" : error.message}`);
  }
}

export function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once("line", (line) => resolve(line.trim()));
    lines.once("close", () => reject(new Error("the process ended before printing its first line")));
  });
}

// A private D-Bus session bus, as a desktop session has. Returns its address and a function that stops it.
// The address comes on a descriptor of its own: the services the bus starts inherit its standard output,
// and one that outlived the bus would hold the journey open.
export async function startSessionBus() {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=3"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const address = await firstLine(bus.stdio[3]);
  bus.stdio[3].destroy();
  return { address, stop: () => stopProcess(bus) };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A refusal from the driver, with its error code ("invalid session id", "session not created"...).
class WebDriverError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

async function request(base, method, path, body, timeout = 120000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const json = await response.json().catch(() => ({}));
  if (!response.ok) {
    const value = json.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${value.error ?? response.status}: ${value.message ?? ""}`, value.error);
  }
  return json.value;
}

// One running application with its own driver.
class RunningApp {
  constructor(driver, base, sessionId, driverLog) {
    this.driver = driver;
    this.base = base;
    this.sessionId = sessionId;
    this.driverLog = driverLog;
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  script(body, ...args) {
    return this.command("POST", "/execute/sync", { script: body, args });
  }

  asyncScript(body, ...args) {
    return this.command("POST", "/execute/async", { script: body, args });
  }

  invoke(cmd, args) {
    return this.asyncScript(
      `const [cmd, args, done] = arguments;
       window.__QUORVEL_INTERNALS__.invoke(cmd, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error }));`,
      cmd,
      args ?? {},
    );
  }

  url() {
    return this.command("GET", "/url");
  }

  // A PNG of the window's page. The page is drawn without compositing, and the driver's snapshot waits
  // for the next frame drawn, which an idle page never draws: a few invisible changes make frames.
  async screenshot() {
    await this.script(
      `for (const ms of [100, 300, 700, 1500]) setTimeout(() => {
         const style = document.body.style;
         style.outline = style.outline ? "" : "1px solid transparent";
       }, ms);`,
    );
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  // Waits until the page has loaded with the shell's internals in place.
  async ready() {
    await waitFor(
      () => this.script("return document.readyState === 'complete' && '__QUORVEL_INTERNALS__' in window"),
      { what: "the page to load" },
    );
  }

  // Ends the session, which closes the window and so ends the application.
  async close() {
    if (this.closed) return;
    this.closed = true;
    try {
      await this.command("DELETE", "");
    } finally {
      await stopProcess(this.driver);
    }
  }
}

// An application the journey started itself, with a driver attached to it (launch with attach). The web
// engine's page process may end while the app runs on; WebDriver then ends its session, and reattach()
// starts a new one on the same running app. It also knows the app's process, its page process, and what
// it wrote to standard error.
class AttachedApp extends RunningApp {
  constructor(driver, base, sessionId, driverLog, target, capabilities) {
    super(driver, base, sessionId, driverLog);
    this.child = target.child;
    this.stderr = target.stderr;
    this.capabilities = capabilities;
  }

  get pid() {
    return this.child.pid;
  }

  // How the app ended (its exit code or signal), or null while it runs.
  get ended() {
    return this.child.exitCode ?? this.child.signalCode;
  }

  // The web engine's page processes of the app (its WebKitWebProcess children, the name cut at 15 bytes),
  // running or stopped, by id.
  async pageProcesses() {
    const children = await childProcesses(this.pid);
    return children.filter((p) => p.comm === "WebKitWebProces" && running(p)).map((p) => p.pid);
  }

  // The app's one page process.
  async pageProcess() {
    const found = await this.pageProcesses();
    if (found.length !== 1) throw new Error(`the app has ${found.length} page processes (${found}), not one`);
    return found[0];
  }

  // A new session on the running app (the last one must have ended with its page), once the page has
  // loaded unless told otherwise. Tried again while the app's inspector server is not up, or while the
  // driver still holds the last session; the app's end stops the trying.
  async reattach({ waitForPage = true, timeout = 60000 } = {}) {
    const deadline = Date.now() + timeout;
    await this.releaseLastSession(deadline);
    for (;;) {
      if (this.ended !== null) throw new Error(`the app ended (${this.ended}); its standard error:\n${this.stderr()}`);
      try {
        const session = await request(this.base, "POST", "/session", { capabilities: { alwaysMatch: this.capabilities } });
        this.sessionId = session.sessionId;
        break;
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`no new WebDriver session on the running app: ${error.message}`);
        if (error.code === "session not created" && /maximum number of active sessions/i.test(error.message)) {
          await this.releaseLastSession(deadline);
        }
        await sleep(250);
      }
    }
    if (waitForPage) await this.ready();
  }

  // The driver takes one session at a time, and lets the last one go only when that one is used and the
  // driver has learnt that its page ended. That news comes late on a busy machine: a use before it is
  // refused ("unknown error") and lets nothing go, so the session is used again until the driver says it
  // has no such session. (Deleting it instead would close the window if the driver still thinks it live.)
  async releaseLastSession(deadline) {
    if (!this.sessionId) return;
    const timeout = Math.max(deadline - Date.now(), 5000);
    const outcome = await request(this.base, "GET", `/session/${this.sessionId}/url`, undefined, timeout).then(
      () => "answered",
      (error) => error.code ?? error.message,
    );
    if (outcome === "answered") throw new Error("the last session still answers: its page has not ended");
    if (outcome === "invalid session id") this.sessionId = null;
  }

  // Ends the app and what it started (its session may have ended with a page), then the driver.
  async close() {
    if (this.closed) return;
    this.closed = true;
    await stopProcess(this.child);
    killGroup(this.child);
    await stopProcess(this.driver);
  }
}

function stopProcess(child, timeout = 10000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), timeout);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// Kills whatever is left of a process group: a driver's (the application it started and the web view's
// processes) or an application's. Left alive, they hold the driver's output open and the journey never ends.
function killGroup(leader) {
  try {
    process.kill(-leader.pid, "SIGKILL");
  } catch (error) {
    if (error.code !== "ESRCH") throw error;
  }
}

// Hides Inter from the window's fontconfig (FONTCONFIG_FILE): the page falls back to the system's sans-serif.
export const NO_INTER = join(dirname(fileURLToPath(import.meta.url)), "no-inter.conf");

// A page script that clicks the index-th match of selector, answering false while there is none or it is
// disabled (for waitFor).
export const clickScript = (selector, index = 0) =>
  `const e = document.querySelectorAll(${JSON.stringify(selector)})[${index}]; if (!e || e.disabled) return false; e.click(); return true;`;

// Two frames for the layout, then a moment for what the page works out from it (the output keys' rows).
export const settle = (app) =>
  app.asyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));");

// Sizes the window and waits until the page has the width and has laid itself out again.
export async function resize(app, width, height = 800) {
  await app.command("POST", "/window/rect", { width, height });
  await waitFor(async () => (await app.script("return window.innerWidth")) === width, { what: `the window at ${width} px`, timeout: 10000 });
  await settle(app);
}

// Page helpers, run inside the page through WebDriver.
export function pageOf(app) {
  const text = (selector) => app.script("return document.querySelector(arguments[0])?.textContent ?? null", selector);
  const until = async (what, fn) => {
    try {
      return await waitFor(fn, { what, timeout: 90000, interval: 250 });
    } catch (error) {
      const shown = await text(".page-area").catch(() => null);
      throw new Error(`${error.message}; the page: ${shown?.slice(0, 600)}`);
    }
  };
  return {
    text,
    until,
    untilText: async (selector, wanted) => {
      let value;
      try {
        await until(`${selector} to read ${wanted}`, async () => {
          value = await text(selector);
          return wanted instanceof RegExp ? wanted.test(value ?? "") : value === wanted;
        });
      } catch (error) {
        throw new Error(`${error.message}; it reads ${JSON.stringify(value)}`);
      }
    },
    // Clicks the enabled button (or summary) whose accessible name or text is name, inside scope,
    // waiting for it to appear: the page renders after it has loaded.
    click: async (name, scope = "body") => {
      const clickOnce = () =>
        app.script(
          `const [name, scope] = arguments;
           const button = [...(document.querySelector(scope)?.querySelectorAll("button, summary") ?? [])].find(
             (b) => (b.getAttribute("aria-label") ?? b.textContent.trim()) === name && !b.disabled);
           if (!button) return false;
           button.click();
           return true;`,
          name,
          scope,
        );
      await until(`an enabled button "${name}" in ${scope}`, clickOnce);
    },
    // Records every change of the toast from now on (see ../common/toasts.mjs).
    recordToasts: () => app.script(`(${recordToastsInPage})()`),
    // Waits until a recorded toast has shown text.
    toastShown: (text) =>
      until(`a toast "${text}"`, () => app.script(`return (${toastRecordedInPage})(arguments[0])`, text)),
    // Chooses a value in the selection list of the labelled row, as a user does.
    choose: (label, value) =>
      app.script(
        `const [label, value] = arguments;
         const row = [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith(label));
         const select = row.querySelector("select");
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
         select.dispatchEvent(new Event("change", { bubbles: true }));`,
        label,
        value,
      ),
    value: (label) =>
      app.script(
        `const row = [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith(arguments[0]));
         const field = row.htmlFor ? document.getElementById(row.htmlFor) : row.querySelector("select, input");
         return field.value;`,
        label,
      ),
  };
}

// The windows at the top of this display, mapped or not.
async function rootChildren() {
  const { stdout } = await run("xwininfo", ["-root", "-children"], { timeout: 10000 });
  return stdout.split("\n").filter((line) => /^\s+0x[0-9a-f]+ /.test(line)).length;
}

// Starts a small window manager on this display, so that minimizing a window really hides it, and waits
// until it manages the display (its start takes longer on a busy machine): call it before anything opens
// a window. Returns a function that stops it.
export async function startWindowManager() {
  const config = join(dirname(fileURLToPath(import.meta.url)), "twmrc");
  const before = await rootChildren();
  const wm = spawn("twm", ["-f", config], { stdio: "ignore" });
  // twm creates its own windows once it has taken the display's window management.
  try {
    await waitFor(async () => wm.exitCode !== null || (await rootChildren()) > before, { what: "twm to manage the display" });
  } catch (error) {
    await stopProcess(wm);
    throw error;
  }
  if (wm.exitCode !== null) throw new Error(`twm ended at once (exit code ${wm.exitCode})`);
  return () => stopProcess(wm);
}

// A temporary HOME with its XDG folders, shared by every launch inside one journey.
class Profile {
  constructor(root) {
    this.root = root;
    this.home = join(root, "home");
    this.configHome = join(root, "config");
    this.dataHome = join(root, "data");
    this.cacheHome = join(root, "cache");
    this.running = new Set();
    this.drivers = [];
    this.apps = [];
    this.bus = null;
  }

  env(extra = {}) {
    return {
      ...process.env,
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: this.dataHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_RUNTIME_DIR: join(this.root, "runtime"),
      NO_AT_BRIDGE: "1",
      ...(this.bus && { DBUS_SESSION_BUS_ADDRESS: this.bus.address }),
      ...extra,
    };
  }

  // Starts the application and a fresh WebKitWebDriver and waits for its page. By default the driver starts
  // the application. With attach, the journey starts it (its process, its standard error) and the driver
  // attaches to it through the web engine's inspector server, so that a new session can attach again
  // after the page's process has ended (see AttachedApp).
  async launch({ binary = APP, args = [], env = {}, waitForPage = true, attach = false } = {}) {
    assertExecutable(binary);
    // A desktop session has a bus. Without one GLib starts a bus of its own through dbus-launch, and now
    // and then that start never returns and the window never opens.
    this.bus ??= await startSessionBus();
    const target = attach ? this.spawnApp(binary, args, env, await freePort()) : null;
    const { driver, base, driverLog } = await this.startDriver(env, target ? [`--target=${target.address}`] : []);
    const capabilities = { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } };
    try {
      let app;
      if (target) {
        app = new AttachedApp(driver, base, null, driverLog, target, capabilities);
        this.running.add(app);
        await app.reattach({ waitForPage });
      } else {
        const session = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
        app = new RunningApp(driver, base, session.sessionId, driverLog);
        this.running.add(app);
        if (waitForPage) await app.ready();
      }
      return app;
    } catch (error) {
      await stopProcess(driver);
      killGroup(driver);
      if (target) killGroup(target.child);
      throw withDriverLog(error, driverLog(), target ? `\n--- the app's standard error ---\n${target.stderr()}` : "");
    }
  }

  // A WebKitWebDriver in its own process group, so that what it started can be ended with it.
  async startDriver(env, extraArgs) {
    const port = await freePort();
    const driver = spawn(DRIVER, [`--port=${port}`, ...extraArgs], {
      env: this.env(env),
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    this.drivers.push(driver);
    let log = "";
    driver.stdout.on("data", (chunk) => (log += chunk));
    driver.stderr.on("data", (chunk) => (log += chunk));
    const base = `http://127.0.0.1:${port}`;
    try {
      await waitFor(() => request(base, "GET", "/status").then((s) => s.ready), { what: "WebKitWebDriver" });
    } catch (error) {
      await stopProcess(driver);
      throw withDriverLog(error, log);
    }
    return { driver, base, driverLog: () => log };
  }

  // The application started as the driver would start it, in its own process group (it and the web
  // engine's processes end together), with its inspector server on inspectorPort.
  spawnApp(binary, args, env, inspectorPort) {
    const address = `127.0.0.1:${inspectorPort}`;
    const child = spawn(binary, ["--automation", ...args], {
      env: this.env({ ...env, WEBKIT_INSPECTOR_SERVER: address }),
      stdio: ["ignore", "ignore", "pipe"],
      detached: true,
    });
    this.apps.push(child);
    let stderr = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => (stderr += chunk));
    return { child, address, stderr: () => stderr };
  }

  async dispose() {
    for (const app of this.running) await app.close().catch(() => {});
    for (const child of [...this.drivers, ...this.apps]) killGroup(child);
    await this.bus?.stop();
    // The web view's helper processes may still be writing their caches for a moment after the window closed.
    await rm(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
}

// A failure with the driver's output added. Some errors (a fetch's time-out) have a read-only message.
export function withDriverLog(error, log, what = "") {
  return new Error(`${error?.message ?? error}${what}\n--- WebKitWebDriver output ---\n${log}`, { cause: error });
}

// Runs fn with a fresh profile and removes it afterwards, whatever happens.
export async function withProfile(fn) {
  const profile = new Profile(await mkdtemp(join(tmpdir(), "quorvel-journey-")));
  try {
    return await fn(profile);
  } finally {
    await profile.dispose();
  }
}
