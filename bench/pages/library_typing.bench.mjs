// The Library's search as a person types into it, over 5,000 saved dictations (seeded into the
// program's SQLite file through its own history code, page_bench_seed_history): "auscultation"
// typed at 70 ms a key into a freshly opened Library, the usual case of a search, until the
// list has settled after the last key (target 150 ms), and the main thread's tasks over 50 ms
// from the first key until then (target none). Three runs, each in a Library opened afresh.
//   bench/pages/run library_typing

import { spawnSync } from "node:child_process";
import path from "node:path";

import { longTasksSince, machineLoad, ms, openLibrarySearch, openMainWindow, pageNow, report, spread, startBench } from "./page_bench_support.mjs";

const RECORDS = 5000;
const DAYS = 365;
const RUNS = 3;
const WORD = "auscultation";
const KEY_GAP_MS = 70;
const SEARCH_ROOT = '[aria-label="Library"]';

const seeder = path.join(path.dirname(process.env.MT_PAGE_TEST_SERVER), "page_bench_seed_history");
const bench = await startBench({
  prepare: (data) => {
    const seeded = spawnSync(seeder, [path.join(data, "marrowtindle.db"), String(RECORDS), String(DAYS)], { stdio: "inherit" });
    if (seeded.status !== 0) throw new Error(`${seeder} failed`);
  },
});
console.log(`library_typing: ${RECORDS.toLocaleString("en-US")} records (${machineLoad()})`);
const page = await openMainWindow(bench);
const library = page.getByRole("region", { name: "Library" });

const settles = [];
const longest = [];
for (let run = 0; run < RUNS; run++) {
  const search = await openLibrarySearch(page);
  const since = await pageNow(page);
  await page.evaluate((root) => window.__bench.settle(root), SEARCH_ROOT);
  await page.keyboard.type(WORD, { delay: KEY_GAP_MS });
  const drawn = await page.evaluate(() => window.__bench.settled(500));
  const lastInput = await page.evaluate(() => window.__bench.inputAt);
  const rows = await library.locator('[role="list"][aria-label="Dictations"] [role="listitem"]').allTextContents();
  if (rows.length === 0 || !rows.every((row) => row.toLowerCase().includes(WORD))) throw new Error(`the list did not answer "${WORD}"`);
  const tasks = (await longTasksSince(page, since)).map((task) => task.duration);
  settles.push(drawn.presented - lastInput);
  longest.push(tasks.length === 0 ? 0 : Math.max(...tasks));
  console.log(`  run ${run + 1}: settled ${ms(drawn.presented - lastInput)} after the last key; ${tasks.length} tasks over 50 ms${tasks.length ? ` (${tasks.map((t) => t.toFixed(0)).join(", ")} ms)` : ""}`);
  await search.fill("");
}
report(`Library search: "${WORD}" typed at ${KEY_GAP_MS} ms a key, settled after the last key, median of ${RUNS}`, spread(settles).median, 150);
report("  worst run", spread(settles).worst, 150);
report("  longest main-thread task while typing and settling", Math.max(...longest), 50);
await bench.stop();
console.log(`done (${machineLoad()})`);
