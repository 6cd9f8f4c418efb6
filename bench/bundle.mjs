// The front end's script bundle, gzip-compressed, against React and ReactDOM's own production builds.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const dist = process.env.QUORVEL_UI_DIST;
const modules = join(process.env.QUORVEL_SOURCE_DIR, "ui", "node_modules");
const gzip = (files) => files.reduce((sum, file) => sum + gzipSync(readFileSync(file), { level: 9 }).length, 0);

const bundle = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js"))
  .map((name) => join(dist, "assets", name));
const react = [
  "react/cjs/react.production.js",
  "react-dom/cjs/react-dom.production.js",
  "react-dom/cjs/react-dom-client.production.js",
  "scheduler/cjs/scheduler.production.js",
].map((file) => join(modules, file));

const ours = gzip(bundle);
const floor = gzip(react);
console.log(
  `bundle_gzip ours_kb=${(ours / 1024).toFixed(1)} react_kb=${(floor / 1024).toFixed(1)} ` +
    `ratio=${(ours / floor).toFixed(2)} target<=2.5`,
);
