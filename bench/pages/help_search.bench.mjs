// The help library's costs in node: assembly and checks at load, a search keystroke over this
// build's guides for queries of 1 to 3 tokens, and the main bundle's size when a build is given.
//   node bench/pages/help_search.bench.mjs [build folder]

import fs from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";

import { loadPageModule } from "../../tests/ui/page_modules.mjs";

const uiDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../ui");
const helpDir = path.join(uiDir, "src", "help");
const listFiles = (dir) =>
  fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory() ? listFiles(path.join(dir, entry.name)) : [path.join(dir, entry.name)]));

const [file, library, search] = await Promise.all(["main/help/guide_file.ts", "main/help/guide_library.ts", "main/help/guide_search.ts"].map((m) => loadPageModule(m)));
const shipped = listFiles(helpDir)
  .map((full) => {
    const key = "src/" + path.relative(path.join(uiDir, "src"), full).split(path.sep).join("/");
    const text = file.tailorGuideFile(key, fs.readFileSync(full, "utf8"), "healthcare");
    return text === null ? null : [key.slice(4), text];
  })
  .filter(Boolean);

const timed = (runs, work) => {
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    work(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(runs / 2)], worst: times[runs - 1] };
};

const load = timed(20, () => library.assembleLibrary(shipped, "healthcare"));
console.log(`assembly and checks of ${shipped.length} guides: median ${load.median.toFixed(2)} ms, worst ${load.worst.toFixed(2)} ms (limit 50 ms)`);
const { guides } = library.assembleLibrary(shipped, "healthcare");
const visible = library.visibleGuides(guides, "healthcare", "windows");
for (const query of ["s", "scratch", "new line", "fill vitals blood", "remote desktop citrix"]) {
  const keystroke = timed(200, () => search.searchGuides(visible, query));
  console.log(`search "${query}" (${search.searchTokens(query).length} tokens): median ${keystroke.median.toFixed(3)} ms, worst ${keystroke.worst.toFixed(3)} ms (limit 5 ms)`);
}
const build = process.argv[2];
if (build) {
  const assets = path.join(build, "ui", "dist", "assets");
  for (const name of fs.readdirSync(assets).filter((n) => n.startsWith("main-") && n.endsWith(".js"))) {
    console.log(`main bundle ${name}: ${fs.statSync(path.join(assets, name)).size} bytes`);
  }
}
