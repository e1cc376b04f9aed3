// The Library and Stats views over 100,000 saved dictations of 60 to 100 words from the last three
// years, seeded into the program's SQLite file through its own history code
// (page_bench_seed_history) before it starts; the history and statistics bodies are the
// program's own:
//   - Library: from the reply until its first rows are presented (target 100 ms); the one full
//     read a quick search makes (back end, transfer and parsing; target 1 s over the page host)
//     and the program's peak memory meanwhile (target under twice the reply); the first search
//     input until its rows are presented while that read still runs (target 150 ms); once the
//     records are in the page, each search keystroke until its rows are presented (target 150
//     ms); 1,000 rows
//     ("Load more" 19 times) scrolled top to bottom with no task over 50 ms;
//   - Stats "All": from the last of its answers until the view is presented (target 300 ms), and
//     the back-end time of the five statistics commands.
//   bench/pages/run history

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { answersOf, keystroke, machineLoad, ms, openLibrarySearch, openMainWindow, pageNow, report, reportScroll, reportTasks, scrollThrough, spread, startBench, tracedTasks, watch, watched } from "./page_bench_support.mjs";

const RECORDS = 100000;
const DAYS = 3 * 365;
const OPENS = 5;

const seeder = path.join(path.dirname(process.env.MT_PAGE_TEST_SERVER), "page_bench_seed_history");
let seedMs = 0;
const SEARCH_ROOT = '[aria-label="Library"]';

const bench = await startBench({
  prepare: (data) => {
    const started = Date.now();
    const seeded = spawnSync(seeder, [path.join(data, "marrowtindle.db"), String(RECORDS), String(DAYS)], { stdio: "inherit" });
    if (seeded.status !== 0) throw new Error(`${seeder} failed`);
    seedMs = Date.now() - started;
  },
});
const { chromium } = bench;
console.log(`history: ${RECORDS.toLocaleString("en-US")} records seeded in ${(seedMs / 1000).toFixed(1)} s (${machineLoad()})`);
const page = await openMainWindow(bench);

const library = page.getByRole("region", { name: "Library" });
const nav = (name) => page.getByRole("button", { name, exact: true });

// The first rows.
const firstRows = [];
for (let run = 0; run <= OPENS; run++) {
  await nav("Home").click();
  await library.waitFor({ state: "detached" });
  const since = await pageNow(page);
  await watch(page, "rows", () => document.querySelectorAll('[role="list"][aria-label="Dictations"] [role="listitem"]').length > 0);
  await nav("Library").click();
  const drawn = await watched(page, "rows");
  const answer = (await answersOf(page, "get_transcription_history", since)).at(-1);
  if (run > 0) firstRows.push(drawn.presented - answer.received);
}
report(`Library first rows after the reply, median of ${OPENS}`, spread(firstRows).median, 100);
console.log(`  worst ${ms(spread(firstRows).worst)}`);

// The one full read, as the page makes it, with the program's peak memory while it runs: the
// peak is reset first (Linux's clear_refs), and the growth over the memory in use before is
// set against the reply's size.
const memory = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(fs.readFileSync(`/proc/${bench.server.pid}/status`, "utf8"))[1]) * 1024;
fs.writeFileSync(`/proc/${bench.server.pid}/clear_refs`, "5");
const inUse = memory("VmRSS");
const full = await page.evaluate(async () => {
  const since = performance.now();
  const records = await window.marrowtindle.invoke("get_transcription_history", { limit: 1000000 });
  const done = performance.now();
  const answer = window.__bench.answersOf("get_transcription_history", since)[0];
  return { count: records.length, bytes: answer.bytes, backEnd: answer.headers - answer.sent, transfer: answer.received - answer.headers, parse: done - answer.received, total: done - since };
});
const peakGrowth = memory("VmHWM") - inUse;
console.log(
  `the full read of ${full.count.toLocaleString("en-US")} records (${(full.bytes / 1e6).toFixed(1)} MB): back end until the answer's head ${ms(full.backEnd)}, body ${ms(full.transfer)} (a long list's rows go out while they are written), parsing ${ms(full.parse)}, ${ms(full.total)} in all`,
);
report("  the full read's back end and transfer over the page host", full.backEnd + full.transfer, 1000);
console.log(
  `  the program's peak memory during it: ${(peakGrowth / 1e6).toFixed(1)} MB over the ${(inUse / 1e6).toFixed(1)} MB in use, ${(peakGrowth / full.bytes).toFixed(2)} times the reply (target under 2)`,
);

// Search: the first input (a word pasted or typed at once) answers from the rows shown and the
// back end's search while the full read (200 ms after it) runs; the keys after it filter in the
// page once that is in. The Library is opened afresh, so that the full read above is not already
// in the page. The rows count as answered when every row drawn holds the word.
const search = await openLibrarySearch(page);
const answered = (complete) => {
  const rows = [...document.querySelectorAll('[aria-label="Library"] [role="list"][aria-label="Dictations"] [role="listitem"]')];
  const more = document.querySelector('[aria-label="Library"] .lib-more');
  return rows.length > 0 && rows.every((row) => /needle/i.test(row.textContent)) && (!complete || (more !== null && more.textContent === "Load more"));
};
const keySince = await pageNow(page);
await watch(page, "first", answered, false);
await watch(page, "complete", answered, true);
await page.keyboard.insertText("needle");
const firstDrawn = await watched(page, "first");
const inputAt = await page.evaluate(() => window.__bench.inputAt);
report("first search input until its rows, before the full read is in", firstDrawn.presented - inputAt, 150);
const completeDrawn = await watched(page, "complete");
const fullAnswer = (await answersOf(page, "get_transcription_history", keySince)).at(-1);
const searched = (await answersOf(page, "search_transcriptions", keySince)).at(0);
console.log(
  `  the back end's search answered ${searched ? ms(searched.received - inputAt) : "(not asked)"} after the input; the full list's rows ${ms(completeDrawn.presented - inputAt)} after it (its answer at ${fullAnswer ? ms(fullAnswer.received - inputAt) : "?"})`,
);
const keys = [];
const { tasks: keyTasks, breakdown: keyBreakdown } = await tracedTasks(page, async () => {
  for (const key of " stick") keys.push((await keystroke(page, key, SEARCH_ROOT)).latency);
  for (let i = 0; i < 6; i++) keys.push((await keystroke(page, "Backspace", SEARCH_ROOT)).latency);
});
const keySpread = spread(keys);
report(`search keystroke with the records in the page (" stick" typed after "needle" and erased), median of ${keys.length}`, keySpread.median, 150);
report("  worst keystroke", keySpread.worst, 150);
reportTasks(keyTasks, keyBreakdown);

// 1,000 rows.
await search.fill("");
await library.getByText("50+ dictations, text only").waitFor();
for (let shown = 100; shown <= 1000; shown += 50) {
  await library.getByRole("button", { name: "Load more" }).click();
  await library.getByText(`${shown.toLocaleString("en-US")}+ dictations, text only`).waitFor();
}
const libraryScroll = await tracedTasks(page, () => scrollThrough(page, '[aria-label="Library"] .mt-virtual', 4));
reportScroll("Library 1,000 rows scrolled top to bottom", libraryScroll.result);
reportTasks(libraryScroll.tasks, libraryScroll.breakdown);

// Stats "All".
await nav("Stats").click();
const stats = page.getByRole("region", { name: "Stats" });
const period = (name) => stats.getByRole("radiogroup", { name: "Period" }).getByRole("radio", { name, exact: true });
await stats.locator(".st-headline").waitFor({ timeout: 60000 });
const STATS_COMMANDS = ["get_dashboard_stats", "get_top_apps", "get_daily_activity"];
const allDrawn = [];
const { tasks: statsTasks, breakdown: statsBreakdown } = await tracedTasks(page, async () => {
for (let run = 0; run <= OPENS; run++) {
  await period("7d").click();
  await page.waitForFunction(() => /^Words per day, /.test(document.querySelector('[aria-label="Stats"] [role="img"][aria-label^="Words per"]')?.getAttribute("aria-label") ?? ""), null, { timeout: 60000 });
  const since = await pageNow(page);
  await watch(page, "all", () => /^Words per week, since /.test(document.querySelector('[aria-label="Stats"] [role="img"][aria-label^="Words per"]')?.getAttribute("aria-label") ?? ""));
  await period("All").click();
  const drawn = await watched(page, "all");
  const answers = [];
  for (const command of STATS_COMMANDS) answers.push(...(await answersOf(page, command, since)));
  if (run > 0) allDrawn.push(drawn.presented - Math.max(...answers.map((a) => a.received)));
}
});
report(`Stats "All" over three years after its answers, median of ${OPENS}`, spread(allDrawn).median, 300);
console.log(`  worst ${ms(spread(allDrawn).worst)}`);
reportTasks(statsTasks, statsBreakdown);

// The five statistics commands' back-end time (All asks the first three; Today the other two).
const FIVE = [
  ["get_dashboard_stats", { days: null }],
  ["get_top_apps", { days: null, limit: 5 }],
  ["get_daily_activity", { days: 36500 }],
  ["get_previous_period_stats", { days: 30 }],
  ["get_hourly_activity", { days: 8 }],
];
for (const [command, args] of FIVE) {
  const times = await page.evaluate(
    async ([name, values, runs]) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const since = performance.now();
        await window.marrowtindle.invoke(name, values);
        const answer = window.__bench.answersOf(name, since)[0];
        out.push(answer.headers - answer.sent);
      }
      return out;
    },
    [command, args, OPENS],
  );
  console.log(`  ${command} ${JSON.stringify(args)}: back end median ${ms(spread(times).median)}, worst ${ms(spread(times).worst)}`);
}

chromium.assertNoPolicyViolations();
await bench.stop();
console.log(`done (${machineLoad()})`);
