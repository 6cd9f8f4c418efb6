// Two weeks of stored driving for the journeys: the demo's own sample sessions (ui/src/games/demo.ts)
// played through the page's own statistics store, so a journey stores what demo mode shows and nothing is
// copied by hand. The front end's sources are TypeScript: the demo module is bundled for Node with the
// bundler the front end's build already installs.
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../ui");

let demo;
async function demoModule() {
  if (!demo) {
    const { build } = await import(createRequire(join(uiDir, "package.json")).resolve("rolldown"));
    const bundle = await build({ input: join(uiDir, "src/games/demo.ts"), write: false, logLevel: "warn", output: { format: "esm" } });
    demo = await import(`data:text/javascript,${encodeURIComponent(bundle.output[0].code)}`);
  }
  return demo;
}

/** The stored statistics record of the demo's sample sessions, dated back from `now`. */
export async function sampleStats(now = new Date()) {
  return (await demoModule()).demoStats(now);
}

/** What the driving page must show for a stored record: the number of sessions and the most-driven car. */
export function drivingSummary(stats) {
  let sessions = 0;
  const cars = new Map();
  for (const totals of Object.values(stats.games)) {
    sessions += totals.sessions;
    for (const [car, seconds] of Object.entries(totals.cars ?? {})) cars.set(car, (cars.get(car) ?? 0) + seconds);
  }
  const [topCar] = [...cars].sort((a, b) => b[1] - a[1])[0] ?? [null];
  return { sessions, topCar };
}

// Run in the page: the same figures as the driving page shows them (the sessions tile is the third).
export function drivingFiguresInPage() {
  const tile = document.querySelector(".driving-page .stat-tile:nth-child(3) .tile-value");
  const car = document.querySelector(".driving-page .most-driven .top-list:first-child li:first-child > :first-child");
  return { sessions: tile ? Number(tile.textContent.replace(/\D/g, "")) : null, topCar: car?.textContent ?? null };
}
