// Figures of the running application, driven through WebKitWebDriver under Xvfb, each measured side by
// side with its reference in the same run:
//   - launch to first paint, and idle memory, against a bare WebKitGTK window serving the same page from a
//     custom scheme (bench/bare_window) and, for memory, against Chromium showing the same page;
//   - an invoke round trip of a cheap synchronous command against the bare window's reply round trip;
//   - the window thread's time blocked by serial commands while two simulated units stream and the page
//     reads each 45 ms after the previous read returned;
//   - the application's idle CPU on the garage with no unit, against the bare window showing the same page
//     drawing the same way (no compositing), and that window again making the page's two polls;
//   - the application's CPU with one unit streaming and the page polling, against no unit, and the web
//     engine's own share of it: the bare window making as many reply round trips a second.
// Environment: QUORVEL_APP, QUORVEL_APP_SIM, QUORVEL_BARE_WINDOW, QUORVEL_UI_DIST (see bench/run).
import { spawn } from "node:child_process";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { assertExecutable, withProfile, APP, SIM_APP, sleep, waitFor } from "../tests/desktop/harness.mjs";

const BARE = process.env.QUORVEL_BARE_WINDOW;
const DIST = process.env.QUORVEL_UI_DIST;
const CHROMIUM = process.env.QUORVEL_CHROMIUM ?? "/usr/bin/chromium";
const ROUNDS = Number(process.env.QUORVEL_BENCH_ROUNDS ?? 5);
const IDLE_ROUNDS = Number(process.env.QUORVEL_BENCH_IDLE_ROUNDS ?? 2);
const TICK_MS = 1000 / 100; // USER_HZ

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x, digits = 2) => Number(x).toFixed(digits);

// ---- Processes ------------------------------------------------------------------------------------

// A wrapper that notes the launch time and its PID, then becomes the program.
async function launcher(dir, binary, name, extraArgs = []) {
  assertExecutable(binary); // the wrapper itself always starts
  const script = join(dir, name);
  const log = join(dir, `${name}.launch`);
  await writeFile(
    script,
    `#!/bin/sh\necho "$$ $(date +%s%N)" > '${log}'\nexec '${binary}' ${extraArgs.map((a) => `'${a}'`).join(" ")} "$@"\n`,
  );
  await chmod(script, 0o755);
  return {
    script,
    async launched() {
      const [pid, ns] = (await readFile(log, "utf8")).trim().split(" ");
      return { pid: Number(pid), epochMs: Number(BigInt(ns) / 1000000n) + Number(BigInt(ns) % 1000000n) / 1e6 };
    },
  };
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

// The process and everything it started.
function tree(root) {
  const all = readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number);
  const children = new Map();
  for (const pid of all) {
    const parent = parentOf(pid);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  const out = [];
  const walk = (pid) => {
    out.push(pid);
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return out;
}

function pssKb(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // gone
    }
  }
  return total;
}

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // gone
    }
  }
  return total;
}

// ---- The page --------------------------------------------------------------------------------------

const FIRST_PAINT = `
  const paint = performance.getEntriesByType("paint");
  const first = paint.find((e) => e.name === "first-contentful-paint") ?? paint[0];
  return first ? performance.timeOrigin + first.startTime : null;`;

async function firstPaint(app) {
  return waitFor(() => app.script(FIRST_PAINT), { what: "first paint", interval: 50 });
}

async function launchTimed(profile, dir, binary, name, args = [], env = {}) {
  const wrapper = await launcher(dir, binary, name, args);
  const app = await profile.launch({ binary: wrapper.script, env, waitForPage: false });
  await waitFor(() => app.script("return document.readyState === 'complete'"), { what: "the page" });
  const painted = await firstPaint(app);
  const launched = await wrapper.launched();
  return { app, pid: launched.pid, toPaintMs: painted - launched.epochMs };
}

// Round trips of one message, measured in the page: the page's clock counts whole milliseconds, so each
// value is the mean of a batch of calls made one after another.
async function roundTrips(app, body, count = 2000, pauseMs = 0, batch = 50) {
  return app.asyncScript(
    `const done = arguments[arguments.length - 1];
     const once = ${body};
     (async () => {
       for (let i = 0; i < 200; ++i) await once();
       const means = [];
       for (let b = 0; b < ${count} / ${batch}; ++b) {
         let spent = 0;
         for (let i = 0; i < ${batch}; ++i) {
           if (${pauseMs} > 0) await new Promise((r) => setTimeout(r, ${pauseMs}));
           const t = performance.now();
           await once();
           spent += performance.now() - t;
         }
         means.push(spent / ${batch});
       }
       done(means);
     })().catch((e) => done(String(e)));`,
  );
}

const APP_INVOKE = `() => window.__QUORVEL_INTERNALS__.invoke("plugin:autostart|is_enabled", {})`;
const BARE_INVOKE = `() => window.webkit.messageHandlers.bare
       .postMessage(JSON.stringify({ cmd: "plugin:autostart|is_enabled", args: {} }))
       .then((reply) => { const a = JSON.parse(reply); if (!a.ok) throw a.error; return a.value; })`;

// ---- Chromium --------------------------------------------------------------------------------------

function serveDist() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    let body;
    let file = join(DIST, path === "/" ? "index.html" : path);
    try {
      body = await readFile(file);
    } catch {
      file = join(DIST, "index.html");
      body = await readFile(file);
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function chromiumIdlePss(dir) {
  const server = await serveDist();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const chromium = spawn(
    CHROMIUM,
    [
      "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--user-data-dir=${join(dir, "chromium")}`,
      "--window-size=1360,860", `--app=${url}`,
    ],
    { stdio: "ignore" },
  );
  await sleep(10000);
  const pss = pssKb(tree(chromium.pid));
  chromium.kill("SIGTERM");
  await new Promise((resolve) => chromium.once("exit", resolve));
  server.close();
  return pss;
}

// ---- The window thread while units stream -------------------------------------------------------------

// What the window thread is doing, sampled from /proc: a poll on one descriptor, a sleep, or I/O on a
// terminal is serial work (the event loop polls several descriptors and never sleeps).
function windowThreadSampler(pid) {
  const SYSCALLS_POLL = new Set([7, 271]); // poll, ppoll
  const SYSCALLS_SLEEP = new Set([35, 230]); // nanosleep, clock_nanosleep
  const SYSCALLS_FD = new Set([0, 1, 16, 72]); // read, write, ioctl, fcntl
  let samples = 0;
  let serial = 0;
  const isTerminal = (fd) => {
    try {
      return /\/dev\/(pts|tty)/.test(readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      return false;
    }
  };
  const sample = () => {
    let line;
    try {
      line = readFileSync(`/proc/${pid}/task/${pid}/syscall`, "utf8").trim();
    } catch {
      return;
    }
    samples += 1;
    const [nr, a0, a1] = line.split(" ");
    const n = Number(nr);
    if (Number.isNaN(n)) return; // running
    if (SYSCALLS_POLL.has(n) && Number(a1) === 1) serial += 1;
    else if (SYSCALLS_SLEEP.has(n)) serial += 1;
    else if (SYSCALLS_FD.has(n) && isTerminal(Number(a0))) serial += 1;
  };
  let running = true;
  const loop = async () => {
    while (running) {
      sample();
      await new Promise((resolve) => setImmediate(resolve));
    }
  };
  const done = loop();
  return async () => {
    running = false;
    await done;
    return { samples, serial };
  };
}

// Connects each port, asks for live reports, and reads each port 45 ms after its previous read returned.
const STREAM = `
  const [ports, seconds, done] = arguments;
  const invoke = window.__QUORVEL_INTERNALS__.invoke;
  (async () => {
    const connected = [];
    for (const port of ports) {
      try { await invoke("connect_serial", { portName: port }); connected.push(port); } catch (e) { /* the page has it */ }
      try { await invoke("send_serial_command", { portName: port, command: "M 1" }); } catch (e) {}
    }
    const end = performance.now() + seconds * 1000;
    let reads = 0, lines = 0;
    await Promise.all(ports.map(async (port) => {
      while (performance.now() < end) {
        try { const got = await invoke("read_serial_lines", { portName: port }); reads += 1; lines += got.length; } catch (e) {}
        await new Promise((r) => setTimeout(r, 45));
      }
    }));
    done({ reads, lines, connected });
  })().catch((e) => done(String(e)));`;

async function unitPorts(app) {
  const listed = await app.invoke("list_serial_devices");
  if (!listed.ok) throw new Error(listed.error);
  return listed.value.filter((d) => d.manufacturer === "Quorvel").map((d) => d.portName);
}

// ---- Figures -----------------------------------------------------------------------------------------

async function launchAndMemory() {
  const dir = await mkdtemp(join(tmpdir(), "quorvel-bench-"));
  const ours = { paint: [], pss: [], trip: [] };
  const bare = { paint: [], pss: [], trip: [] };
  try {
    for (let round = 0; round < ROUNDS; ++round) {
      for (const [target, into] of [
        [{ binary: APP, args: [] }, ours],
        [{ binary: BARE, args: [DIST] }, bare],
      ]) {
        await withProfile(async (profile) => {
          const { app, pid, toPaintMs } = await launchTimed(profile, dir, target.binary, `run${round}`, target.args);
          into.paint.push(toPaintMs);
          await sleep(5000);
          into.pss.push(pssKb(tree(pid)));
          if (round < 2) into.trip.push(...(await roundTrips(app, into === ours ? APP_INVOKE : BARE_INVOKE)));
          await app.close().catch(() => {});
        });
      }
    }
    const chromium = existsSync(CHROMIUM) ? await chromiumIdlePss(dir) : NaN; // not installed: no figure
    console.log(
      `launch_to_first_paint ours_ms=${fmt(median(ours.paint), 0)} bare_ms=${fmt(median(bare.paint), 0)} ` +
        `ratio=${fmt(median(ours.paint) / median(bare.paint))} target<=1.05`,
    );
    console.log(
      `idle_pss ours_mb=${fmt(median(ours.pss) / 1024, 1)} bare_mb=${fmt(median(bare.pss) / 1024, 1)} ` +
        `chromium_mb=${fmt(chromium / 1024, 1)} ratio_bare=${fmt(median(ours.pss) / median(bare.pss))} target<=1.05 ` +
        `ratio_chromium=${fmt(median(ours.pss) / chromium)} target<=0.5`,
    );
    console.log(
      `invoke_round_trip ours_ms=${fmt(median(ours.trip), 3)} bare_ms=${fmt(median(bare.trip), 3)} ` +
        `ratio=${fmt(median(ours.trip) / median(bare.trip))} target<=1.1`,
    );
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function serialWindowThread() {
  const dir = await mkdtemp(join(tmpdir(), "quorvel-bench-"));
  try {
    await withProfile(async (profile) => {
      const { app, pid } = await launchTimed(profile, dir, SIM_APP, "sim", [], {
        QUORVEL_SIM_UNITS: "shifter-dorva,handbrake-dorva",
      });
      const ports = await unitPorts(app);
      const idleTrips = await roundTrips(app, APP_INVOKE, 500, 5, 10);
      const stop = windowThreadSampler(pid);
      const started = performance.now();
      const seconds = 15;
      const [streamed, busyTrips] = await Promise.all([
        app.asyncScript(STREAM, ports, seconds),
        (async () => {
          await sleep(1000);
          return roundTrips(app, APP_INVOKE, 500, 5, 10);
        })(),
      ]);
      const wall = performance.now() - started;
      const { samples, serial } = await stop();
      const trips = busyTrips;
      console.log(
        `window_thread_blocked_by_serial units=${ports.length} reads=${streamed.reads} lines=${streamed.lines} ` +
          `wall_s=${fmt(wall / 1000, 1)} samples=${samples} blocked_share=${fmt((100 * serial) / samples, 2)}% target<=1% ` +
          `(a synchronous command's round trip ${fmt(median(trips), 3)} ms streaming vs ${fmt(median(idleTrips), 3)} ms idle)`,
      );
      await app.close().catch(() => {});
    });
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// The garage's main button once the page has connected to the shifter and read its settings.
const CONNECTED = `return document.querySelector(".stage .button.primary")?.textContent === "Tune device"`;

// The CPU the process and everything it started use over `seconds`, as % of one core: all of it, the
// process's own share and its web processes' share.
async function cpuShare(pid, seconds) {
  const before = cpuTicks(tree(pid));
  const beforeApp = cpuTicks([pid]);
  const started = performance.now();
  await sleep(seconds * 1000);
  const ticks = cpuTicks(tree(pid)) - before;
  const appTicks = cpuTicks([pid]) - beforeApp;
  const wall = performance.now() - started;
  const share = (t) => (100 * t * TICK_MS) / wall;
  return { all: share(ticks), app: share(appTicks), web: share(ticks - appTicks) };
}

// The page's message-channel calls, counted: the internals look the channel's postMessage up at each call.
const COUNT_TRIPS = `
  window.__benchTrips = 0;
  const channel = window.webkit.messageHandlers.quorvel;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (...args) => { window.__benchTrips += 1; return post(...args); };`;
const TRIPS = "return window.__benchTrips";

// The bare window's reply round trips, the next one started at a fixed pace after the previous answer.
const bareTrip = (cmd) => `window.webkit.messageHandlers.bare
  .postMessage(JSON.stringify({ cmd: "${cmd}", args: {} })).then((reply) => JSON.parse(reply))`;
const BARE_PACED = `
  const [perSecond] = arguments;
  const started = performance.now();
  window.__benchTrips = 0;
  (async () => {
    for (;;) {
      await ${bareTrip("read_serial_lines")};
      window.__benchTrips += 1;
      const next = started + (window.__benchTrips * 1000) / perSecond;
      await new Promise((r) => setTimeout(r, Math.max(0, next - performance.now())));
    }
  })();`;
// The garage page's two polls with no unit: the port list every 2 s, the running games every 5 s.
const BARE_POLLS = `
  setInterval(() => ${bareTrip("list_serial_devices")}, 2000);
  setInterval(() => ${bareTrip("running_games")}, 5000);`;

// Idle on the garage with no unit: the application against the bare window, and the bare window making
// the page's polls (what the polls alone cost the web engine), alternated so that the machine's load
// hits all alike.
async function idleCpu() {
  const dir = await mkdtemp(join(tmpdir(), "quorvel-bench-"));
  const seconds = 30;
  const ours = [];
  const bare = [];
  const polls = [];
  try {
    for (let round = 0; round < IDLE_ROUNDS; ++round) {
      for (const [target, into] of [
        [{ binary: APP, args: [] }, ours],
        [{ binary: BARE, args: [DIST, "--no-compositing"] }, bare],
        [{ binary: BARE, args: [DIST, "--no-compositing"], script: BARE_POLLS }, polls],
      ]) {
        await withProfile(async (profile) => {
          const { app, pid } = await launchTimed(profile, dir, target.binary, `idle${round}`, target.args);
          if (target.script) await app.script(target.script);
          await sleep(5000);
          into.push(await cpuShare(pid, seconds));
          await app.close().catch(() => {});
        });
      }
    }
    const of = (runs, key) => median(runs.map((r) => r[key]));
    console.log(
      `cpu_idle_garage ours=${fmt(of(ours, "all"))}% bare=${fmt(of(bare, "all"))}% ` +
        `extra=${fmt(of(ours, "all") - of(bare, "all"))}% of one core target<=+0.3% ` +
        `(ours: app ${fmt(of(ours, "app"))}% + web ${fmt(of(ours, "web"))}%; ` +
        `bare: window ${fmt(of(bare, "app"))}% + web ${fmt(of(bare, "web"))}%; ` +
        `the bare window making the page's two polls: ${fmt(of(polls, "all"))}%, ` +
        `+${fmt(of(polls, "all") - of(bare, "all"))}% by the polls alone; ${seconds} s, ${IDLE_ROUNDS} rounds)`,
    );
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function cpuWithUnit() {
  const dir = await mkdtemp(join(tmpdir(), "quorvel-bench-"));
  const seconds = 20;
  try {
    // With a unit, the page finds it, connects and reads it every 45 ms on its own, as for a user.
    const measure = async (units) =>
      withProfile(async (profile) => {
        const { app, pid } = await launchTimed(profile, dir, SIM_APP, "cpu", [], { QUORVEL_SIM_UNITS: units });
        if (units)
          await waitFor(() => app.script(CONNECTED), { what: "the page connected to the unit", timeout: 30000 });
        await app.script(COUNT_TRIPS);
        await sleep(3000);
        const trips = await app.script(TRIPS);
        const share = await cpuShare(pid, seconds);
        share.tripsPerSecond = ((await app.script(TRIPS)) - trips) / seconds;
        await app.close().catch(() => {});
        return share;
      });
    // The bare window idle, then making as many reply round trips a second as the page did with the unit.
    const bareMeasure = async (perSecond) =>
      withProfile(async (profile) => {
        const { app, pid } = await launchTimed(profile, dir, BARE, "cpu-bare", [DIST, "--no-compositing"]);
        if (perSecond > 0) await app.script(BARE_PACED, perSecond);
        await sleep(3000);
        const trips = perSecond > 0 ? await app.script(TRIPS) : 0;
        const share = await cpuShare(pid, seconds);
        share.tripsPerSecond = perSecond > 0 ? ((await app.script(TRIPS)) - trips) / seconds : 0;
        await app.close().catch(() => {});
        return share;
      });
    const idle = await measure("");
    const polling = await measure("shifter-dorva");
    const bareIdle = await bareMeasure(0);
    const bareTrips = await bareMeasure(polling.tripsPerSecond);
    console.log(
      `cpu_one_unit_polling with_unit=${fmt(polling.all)}% no_unit=${fmt(idle.all)}% extra=${fmt(polling.all - idle.all)}% ` +
        `of one core target<=+1.5% (the app's own process, simulated unit included: +${fmt(polling.app - idle.app)}%; ` +
        `its web processes: +${fmt(polling.web - idle.web)}%; ${fmt(polling.tripsPerSecond, 1)} page calls a second ` +
        `vs ${fmt(idle.tripsPerSecond, 1)}; the bare window making ${fmt(bareTrips.tripsPerSecond, 1)} reply round trips ` +
        `a second: +${fmt(bareTrips.all - bareIdle.all)}% over its idle ${fmt(bareIdle.all)}%)`,
    );
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const which = process.argv.slice(2);
const all = which.length === 0;
if (all || which.includes("launch")) await launchAndMemory();
if (all || which.includes("serial")) await serialWindowThread();
if (all || which.includes("idle")) await idleCpu();
if (all || which.includes("cpu")) await cpuWithUnit();
