// The editors' costs in headless Chromium against the program's own bodies on the simulated
// platform:
//   - the Personal Dictionary with the healthcare edition's built-in terms (the boot loads them):
//     from the `get_dictionary` answer until the first 300 rows are presented (target 300 ms),
//     and each search keystroke until its rows are presented (target 50 ms);
//   - the Dragon wizard's review of a commands file of 5,000 text shortcuts, scrolled from top to
//     bottom: tasks over 50 ms (target none);
//   - the word-list import review of a 50,000-line file: from the answer of a 200-row page until
//     its rows are presented, for the first page and the next (target 100 ms).
//   bench/pages/run editors

import fs from "node:fs";
import path from "node:path";

import { answersOf, keystroke, machineLoad, ms, openMainWindow, pageNow, report, reportScroll, reportTasks, scrollThrough, spread, startBench, tracedTasks, watch, watched } from "./page_bench_support.mjs";

const OPENS = 5;
const DRAGON_ITEMS = 5000;
const WORD_LIST_LINES = 50000;

const SEARCH_ROOT = '[role="dialog"][aria-label="Personal Dictionary"]';

const bench = await startBench();
const { server, chromium, sim } = bench;
const page = await openMainWindow(bench);
console.log(`editors (${machineLoad()})`);

const dictionary = () => page.getByRole("dialog", { name: "Personal Dictionary" });
const openDictionary = async () => {
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dictionary" } })));
  await dictionary().waitFor();
};
const closeSheet = async (sheet) => {
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });
};

// The dictionary's first rows, each time in a freshly booted window (the page keeps the terms
// once read, and draws them from there at the next opening).
const firstRows = [];
let termCount = 0;
const { tasks: openTasks, breakdown: openBreakdown } = await tracedTasks(page, async () => {
for (let run = 0; run <= OPENS; run++) {
  if (run > 0) await openMainWindow(bench, page);
  const since = await pageNow(page);
  await watch(page, "terms", () => document.querySelectorAll('ul[aria-label="Terms"] > li').length >= 300);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dictionary" } })));
  const drawn = await watched(page, "terms");
  const [answer] = await answersOf(page, "get_dictionary", since);
  if (answer.received > drawn.dom) throw new Error("the rows were drawn before the terms were read");
  // The same read again, to see its parsing: from the body read until the bridge answers.
  const read = await page.evaluate(async () => {
    const since = performance.now();
    const terms = await window.marrowtindle.invoke("get_dictionary");
    const done = performance.now();
    const again = window.__bench.answersOf("get_dictionary", since)[0];
    return { count: terms.length, parse: done - again.received };
  });
  termCount = read.count;
  if (run > 0) firstRows.push({ drawn: drawn.presented - answer.received, backEnd: answer.headers - answer.sent, transfer: answer.received - answer.headers, parse: read.parse, bytes: answer.bytes });
}
});
report(`dictionary of ${termCount.toLocaleString("en-US")} terms: first 300 rows after the answer, median of ${OPENS}`, spread(firstRows.map((r) => r.drawn)).median, 300);
console.log(
  `  worst ${ms(spread(firstRows.map((r) => r.drawn)).worst)}; the read itself: back end ${ms(spread(firstRows.map((r) => r.backEnd)).median)}, transfer ${ms(spread(firstRows.map((r) => r.transfer)).median)} of ${(firstRows[0].bytes / 1e6).toFixed(1)} MB, parsing ${ms(spread(firstRows.map((r) => r.parse)).median)}`,
);

reportTasks(openTasks, openBreakdown);

// Search keystrokes, typed one at a time and then taken back.
await dictionary().getByRole("searchbox", { name: "Search terms" }).focus();
const typed = [..."cardio", ...Array(6).fill("Backspace")];
const keys = [];
const { tasks: keyTasks, breakdown: keyBreakdown } = await tracedTasks(page, async () => {
  for (const key of typed) keys.push((await keystroke(page, key, SEARCH_ROOT)).latency);
});
const keySpread = spread(keys);
report(`dictionary search keystroke ("cardio" typed and erased), median of ${keys.length}`, keySpread.median, 50);
report("  worst keystroke", keySpread.worst, 50);
console.log(`  each keystroke: ${typed.map((key, i) => `${key === "Backspace" ? "⌫" : key} ${keys[i].toFixed(1)}`).join(", ")} ms`);
reportTasks(keyTasks, keyBreakdown);
await closeSheet(dictionary());

// The Dragon review.
const folder = fs.mkdtempSync(path.join(server.folders.root, "bench-"));
const commandsFile = path.join(folder, "MyCommands.xml");
const commands = [];
for (let i = 0; i < DRAGON_ITEMS; i++) {
  commands.push(`<Command name="insert note ${i}"><contents type="TEXT-GRAPHICS"></contents><TEXT><![CDATA[Standard note ${i}: patient seen and examined, plan discussed.]]></TEXT></Command>`);
}
fs.writeFileSync(commandsFile, `<?xml version="1.0" encoding="utf-8"?>\n<MyCommands><Commands type="global">\n${commands.join("\n")}\n</Commands></MyCommands>\n`);
const help = page.getByRole("dialog", { name: "Help" });
const wizard = page.getByRole("dialog", { name: "Switch from Dragon" });
await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: {} })));
await help.getByRole("navigation", { name: "Help sections" }).getByRole("button", { name: /Switching from Dragon/ }).click();
await help.getByRole("button", { name: "Switch from Dragon" }).click();
await wizard.getByRole("button", { name: "Next" }).click();
await wizard.getByRole("button", { name: "Next" }).click();
await wizard.getByText("Drop your Dragon files here").waitFor();
await sim.dropFiles("main", [commandsFile]);
await wizard.getByRole("region", { name: "Commands" }).getByText(/MyCommands\.xml/).waitFor({ timeout: 60000 });
await wizard.getByRole("button", { name: "Next" }).click();
await wizard.getByRole("tab", { name: `Text shortcuts (${DRAGON_ITEMS.toLocaleString("en-US")})`, selected: true }).waitFor();
const dragonScroll = await tracedTasks(page, () => scrollThrough(page, '.mt-virtual-list[aria-label="Text shortcuts"]', 4));
reportScroll(`Dragon review of ${DRAGON_ITEMS.toLocaleString("en-US")} text shortcuts scrolled top to bottom`, dragonScroll.result);
reportTasks(dragonScroll.tasks, dragonScroll.breakdown);
await closeSheet(wizard);
await closeSheet(help);

// The word-list import review.
const wordList = path.join(folder, "words.txt");
const words = [];
for (let i = 0; i < WORD_LIST_LINES; i++) words.push(`Benchterm${String(i).padStart(5, "0")}`);
fs.writeFileSync(wordList, `${words.join("\n")}\n`);
await openDictionary();
const review = page.getByRole("dialog", { name: "Import your vocabulary" });
let since = await pageNow(page);
await watch(page, "review", (count) => document.querySelectorAll('[role="dialog"] .mt-review-list input[type="checkbox"]').length >= count, 200);
await dictionary().getByRole("button", { name: "Import a word list" }).first().click();
for (;;) {
  if ((await sim.dialogs()).open === 1) break;
  await page.waitForTimeout(20);
}
await sim.answerDialog(true, [wordList]);
await review.waitFor({ timeout: 60000 });
const first = await watched(page, "review");
// The answer the rows were drawn from: the newest before they appeared.
const firstAnswer = (await answersOf(page, "vocab_import_view", since)).filter((a) => a.received <= first.dom).at(-1);
const pages = [first.presented - firstAnswer.received];
const viewBackEnd = [firstAnswer.headers - firstAnswer.sent];
const [preview] = await answersOf(page, "vocab_import_preview", since);
for (let next = 0; next < 5; next++) {
  const shownBefore = await page.evaluate(() => document.querySelector('[role="dialog"] .mt-review-list input[type="checkbox"]')?.getAttribute("aria-label"));
  since = await pageNow(page);
  await watch(
    page,
    "review",
    (before) => {
      const rows = document.querySelectorAll('[role="dialog"] .mt-review-list input[type="checkbox"]');
      return rows.length >= 200 && rows[0].getAttribute("aria-label") !== before;
    },
    shownBefore,
  );
  await review.getByRole("button", { name: "Next", exact: true }).click();
  const drawn = await watched(page, "review");
  const [answer] = await answersOf(page, "vocab_import_view", since);
  pages.push(drawn.presented - answer.received);
  viewBackEnd.push(answer.headers - answer.sent);
}
report(`import review of ${WORD_LIST_LINES.toLocaleString("en-US")} lines: first 200-row page after its answer`, pages[0], 100);
report("  the next pages after their answers, median of 5", spread(pages.slice(1)).median, 100);
console.log(`  worst ${ms(spread(pages).worst)}; vocab_import_view back end median ${ms(spread(viewBackEnd).median)}; vocab_import_preview back end ${ms(preview.headers - preview.sent)}`);
await closeSheet(review);

chromium.assertNoPolicyViolations();
await bench.stop();
console.log(`done (${machineLoad()})`);
