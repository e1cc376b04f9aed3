// What the page benchmarks share: the program on the simulated platform and a headless Chromium
// from the page tests' harness (tests/ui/page_host_support.mjs), with every page instrumented
// before its own scripts run:
//   - each bridge call's answer is stamped (sent, headers in, last byte in) with the page's clock;
//   - long tasks (over 50 ms) are kept from a PerformanceObserver;
//   - `watch(name, holds)` notes the first frame after which `holds()` is true: checked at every
//     DOM change (a MutationObserver), stamped when it first holds and again once that frame has
//     been presented (the next animation frame, then a message after it).
// Run through bench/pages/run, which sets the variables the harness reads.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { launchChromium, startPageServer, testCommands } from "../../tests/ui/page_host_support.mjs";

export const STORE_KEY = "brackenmoor-storage";

// Runs in every page before anything else.
function instrumentPage() {
  const answers = [];
  const longTasks = [];
  const watches = new Map();
  let settling = null;
  const originalFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    const match = /\/invoke\/([^/?#]+)/.exec(url);
    const sent = performance.now();
    const response = await originalFetch(input, init);
    if (!match) return response;
    const headers = performance.now();
    const answered = (bytes) => answers.push({ command: decodeURIComponent(match[1]), sent, headers, received: performance.now(), bytes });
    if (!response.body) {
      answered(0);
      return response;
    }
    // Stamped when the body's last byte has come, however the page reads it.
    let bytes = 0;
    const counted = response.body.pipeThrough(
      new TransformStream({
        transform(chunk, controller) {
          bytes += chunk.byteLength;
          controller.enqueue(chunk);
        },
        flush() {
          answered(bytes);
        },
      }),
    );
    return new Response(counted, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  addEventListener("keydown", (event) => (window.__bench.keyAt = event.timeStamp), true);
  addEventListener("input", (event) => (window.__bench.inputAt = event.timeStamp), true);

  const presented = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      }),
    );
  const check = (name) => {
    const watch = watches.get(name);
    if (!watch || watch.dom !== null) return;
    let holds = false;
    try {
      holds = watch.holds();
    } catch {
      holds = false;
    }
    if (!holds) return;
    watch.dom = performance.now();
    watch.observer.disconnect();
    watch.done = presented().then((at) => ({ dom: watch.dom, presented: at }));
  };
  window.__bench = {
    answers,
    longTasks,
    watch(name, holds) {
      const observer = new MutationObserver(() => check(name));
      watches.set(name, { holds, observer, dom: null, done: null, since: performance.now() });
      observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      check(name);
    },
    async watched(name, timeoutMs = 60000) {
      const watch = watches.get(name);
      const deadline = performance.now() + timeoutMs;
      while (watch.done === null) {
        if (performance.now() > deadline) throw new Error(`${name} did not happen within ${timeoutMs} ms`);
        await new Promise((resolve) => setTimeout(resolve, 20));
        check(name);
      }
      return watch.done;
    },
    // The answers to `command` whose calls were sent after `since`.
    answersOf(command, since = 0) {
      return answers.filter((a) => a.command === command && a.sent >= since);
    },
    // Notes the DOM changes inside `within` (a selector) from now on (after an answer to `after`,
    // when named) and the frame that presented the last of them.
    settle(within, after = null) {
      const since = performance.now();
      const state = { dom: null, presented: null };
      state.observer = new MutationObserver(() => {
        if (after !== null && window.__bench.answersOf(after, since).length === 0) return;
        const at = performance.now();
        state.dom = at;
        state.presented = null;
        presented().then((shown) => {
          if (state.dom === at) state.presented = shown;
        });
      });
      state.observer.observe(document.querySelector(within), { subtree: true, childList: true, characterData: true, attributes: true });
      settling = state;
    },
    // Once the DOM has not changed for `quietMs`: the last change and its frame.
    async settled(quietMs, timeoutMs = 60000) {
      const state = settling;
      const deadline = performance.now() + timeoutMs;
      while (state.presented === null || performance.now() - state.dom < quietMs) {
        if (performance.now() > deadline) throw new Error(`the page did not settle within ${timeoutMs} ms`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      state.observer.disconnect();
      return { dom: state.dom, presented: state.presented };
    },
  };
}

// The program with its data folder prepared by `prepare(dataFolder)` (after the stored page
// state that skips the first run), and Chromium with motion allowed (the orb animates).
export async function startBench({ prepare, viewport } = {}) {
  const server = await startPageServer({
    prepare: async (data) => {
      const state = { state: { hasCompletedOnboarding: true, hasCompletedTour: true }, version: 0 };
      fs.writeFileSync(path.join(data, "web-storage.json"), JSON.stringify({ [STORE_KEY]: JSON.stringify(state) }));
      if (prepare) await prepare(data);
    },
  });
  const chromium = await launchChromium({ reducedMotion: "no-preference", viewport });
  await chromium.context.addInitScript(instrumentPage);
  const sim = testCommands(await chromium.open(server.urls.overlay));
  const stop = async () => {
    await chromium.close();
    await server.stop();
  };
  return { server, chromium, sim, stop };
}

// The main window opened, or `page` reloaded, and booted: the boot's last step, the seeding of
// the starter shortcuts, has been answered (the healthcare edition seeds the general set only).
export async function openMainWindow({ server, chromium, sim }, page = null) {
  await sim.scriptAnswer("initialize_engine", null);
  const main = page ?? (await chromium.context.newPage());
  if (page) await page.reload();
  else await main.goto(server.urls.main);
  await main.waitForFunction(() => window.__bench.answersOf("seed_preloaded_snippets").length > 0, null, { timeout: 120000, polling: 100 });
  await main.getByRole("button", { name: "Tap to record" }).and(main.locator(":enabled")).waitFor({ timeout: 120000 });
  return main;
}

// The Library opened afresh from Home (so that no full read of an earlier opening is in the page),
// its first rows shown and focus in its search box. Answers the search box.
export async function openLibrarySearch(page) {
  const library = page.getByRole("region", { name: "Library" });
  const nav = (name) => page.getByRole("button", { name, exact: true });
  await nav("Home").click();
  await library.waitFor({ state: "detached" });
  await nav("Library").click();
  await library.getByText("50+ dictations, text only").waitFor();
  const search = library.getByRole("searchbox", { name: "Search transcriptions" });
  await search.focus();
  return search;
}

// Starts a watch in the page (see the top of this file): `holds(arg)` is compiled in the page
// (by the DevTools evaluation, which the pages' content policy does not govern).
export async function watch(page, name, holds, arg = null) {
  await page.evaluate(`window.__bench.watch(${JSON.stringify(name)}, () => (${holds.toString()})(${JSON.stringify(arg)}))`);
}

// From a key's keydown in the page until the frame that presented the last DOM change inside
// `within` (a selector; nothing there then changes for 250 ms). With `after`, changes before
// that command's answer are not counted; the answer is returned too.
export async function keystroke(page, key, within, { after = null } = {}) {
  const since = await pageNow(page);
  await page.evaluate(([root, command]) => window.__bench.settle(root, command), [within, after]);
  await page.keyboard.press(key);
  const drawn = await page.evaluate(() => window.__bench.settled(250));
  const keyAt = await page.evaluate(() => window.__bench.keyAt);
  const answer = after === null ? null : (await answersOf(page, after, since)).at(-1);
  return { latency: drawn.presented - keyAt, drawn, answer };
}

export const pageNow = (page) => page.evaluate(() => performance.now());
export const watched = (page, name) => page.evaluate((watchName) => window.__bench.watched(watchName), name);
export const answersOf = (page, command, since) => page.evaluate(([c, s]) => window.__bench.answersOf(c, s), [command, since]);
export const longTasksSince = (page, since) => page.evaluate((s) => window.__bench.longTasks.filter((task) => task.start >= s), since);

// Median and worst of a list of figures.
export function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], worst: sorted[sorted.length - 1], runs: sorted.length };
}

export const ms = (value) => `${value.toFixed(1)} ms`;

// One line of the report: the figure, its target and whether it was met.
export function report(name, value, limit) {
  const verdict = limit === undefined ? "" : value <= limit ? `  (target ${ms(limit)}: met)` : `  (target ${ms(limit)}: MISSED)`;
  console.log(`${name}: ${ms(value)}${verdict}`);
}

export function machineLoad() {
  const [one, five, fifteen] = os.loadavg();
  return `load average ${one.toFixed(2)}, ${five.toFixed(2)}, ${fifteen.toFixed(2)} on ${os.cpus().length} cores`;
}

// Scrolls the element `selector` from top to bottom over `seconds`, a step each animation frame,
// as a fast drag of the scroll bar would. Answers the distance, the frames, the longest gap
// between frames and the long tasks meanwhile.
export async function scrollThrough(page, selector, seconds) {
  const since = await pageNow(page);
  const moved = await page.evaluate(
    async ([boxSelector, duration]) => {
      const box = document.querySelector(boxSelector);
      const distance = box.scrollHeight - box.clientHeight;
      const start = performance.now();
      let last = start;
      let frames = 0;
      let longest = 0;
      await new Promise((resolve) => {
        const frame = (now) => {
          frames += 1;
          longest = Math.max(longest, now - last);
          last = now;
          const part = Math.min(1, (now - start) / duration);
          box.scrollTop = part * distance;
          if (part < 1) requestAnimationFrame(frame);
          else resolve();
        };
        requestAnimationFrame(frame);
      });
      // The last scroll's drawing.
      await new Promise((resolve) => setTimeout(resolve, 200));
      return { distance, frames, longest, rows: box.querySelectorAll('[role="listitem"]').length };
    },
    [selector, seconds * 1000],
  );
  return { ...moved, longTasks: await longTasksSince(page, since) };
}

export function reportScroll(name, scrolled) {
  const worst = Math.max(0, ...scrolled.longTasks.map((task) => task.duration));
  console.log(`${name}: ${scrolled.distance} px in ${scrolled.frames} frames, longest frame ${ms(scrolled.longest)}, ${scrolled.rows} rows drawn at the end`);
  console.log(
    `  tasks over 50 ms: ${scrolled.longTasks.length}${scrolled.longTasks.length ? `, the longest ${ms(worst)}` : ""}  (target none: ${scrolled.longTasks.length === 0 ? "met" : "MISSED"})`,
  );
}

// The page's main-thread tasks while `work` runs, from a DevTools trace: each task's wall time
// and the thread's own (CPU) time in it, in ms. On a loaded machine the wall time of a task
// includes the time the thread waited for a processor; the CPU time does not.
export async function tracedTasks(page, work) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Tracing.start", { traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] }, transferMode: "ReturnAsStream" });
  const result = await work();
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.end");
  const { stream } = await complete;
  let text = "";
  for (;;) {
    const chunk = await cdp.send("IO.read", { handle: stream });
    text += chunk.base64Encoded ? Buffer.from(chunk.data, "base64").toString() : chunk.data;
    if (chunk.eof) break;
  }
  await cdp.send("IO.close", { handle: stream });
  await cdp.detach();
  const events = JSON.parse(text).traceEvents ?? [];
  const mainThreads = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const tasks = events
    .filter((e) => e.name === "RunTask" && e.ph === "X" && mainThreads.has(`${e.pid}:${e.tid}`))
    .map((e) => ({ wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
  // Where the main threads' time went, by trace event (nested events counted in each).
  const spent = new Map();
  for (const e of events) {
    if (e.ph !== "X" || e.name === "RunTask" || !mainThreads.has(`${e.pid}:${e.tid}`)) continue;
    spent.set(e.name, (spent.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
  }
  const breakdown = [...spent].sort((a, b) => b[1] - a[1]).slice(0, 8);
  return { result, tasks, breakdown };
}

// Tasks over 50 ms by wall time and by CPU time.
export function reportTasks(tasks, breakdown = null) {
  const over = (key) => tasks.filter((task) => task[key] > 50);
  const longest = (key) => Math.max(0, ...tasks.map((task) => task[key]));
  console.log(`  traced main-thread tasks: ${tasks.length}; over 50 ms by wall time ${over("wall").length} (longest ${ms(longest("wall"))}), by CPU time ${over("cpu").length} (longest ${ms(longest("cpu"))})`);
  if (breakdown && process.env.MT_BENCH_BREAKDOWN) console.log(`  CPU time by trace event: ${breakdown.map(([name, time]) => `${name} ${ms(time)}`).join(", ")}`);
}
