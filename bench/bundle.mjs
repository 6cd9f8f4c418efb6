// The front end's script bundle, gzip-compressed, against a page of React and ReactDOM alone, built by
// the same Vite with the same settings (one script, no split).
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const dist = process.env.QUORVEL_UI_DIST;
const ui = join(process.env.QUORVEL_SOURCE_DIR, "ui");
const gzipOfScripts = (folder) =>
  readdirSync(join(folder, "assets"))
    .filter((name) => name.endsWith(".js"))
    .reduce((sum, name) => sum + gzipSync(readFileSync(join(folder, "assets", name)), { level: 9 }).length, 0);

// Inside ui/ so that its node_modules resolve.
const root = mkdtempSync(join(ui, ".bench-react-"));
try {
  writeFileSync(join(root, "index.html"), '<!doctype html><div id="root"></div><script type="module" src="/main.js"></script>');
  writeFileSync(
    join(root, "main.js"),
    'import { createElement } from "react";\nimport { createRoot } from "react-dom/client";\n' +
      'createRoot(document.getElementById("root")).render(createElement("p", null, "React"));\n',
  );
  const { build } = await import(join(ui, "node_modules", "vite", "dist", "node", "index.js"));
  await build({
    root,
    logLevel: "silent",
    configFile: false,
    build: { outDir: join(root, "dist"), modulePreload: { polyfill: false }, rolldownOptions: { output: { codeSplitting: false } } },
  });
  const ours = gzipOfScripts(dist);
  const floor = gzipOfScripts(join(root, "dist"));
  console.log(
    `bundle_gzip ours_kb=${(ours / 1024).toFixed(1)} react_kb=${(floor / 1024).toFixed(1)} ` +
      `ratio=${(ours / floor).toFixed(2)} target<=2.5`,
  );
} finally {
  rmSync(root, { recursive: true, force: true });
}
