// The main window's costs in headless Chromium against the program on the simulated platform:
//   - first contentful paint after navigation (paint timing; target 400 ms), the orb's first
//     presented frame, and when the boot's first command leaves the page (target 500 ms);
//   - the orb while recording, with the microphone level arriving 20 times a second: script
//     time per frame (the DevTools Performance metrics' ScriptDuration over the frames drawn;
//     target 2 ms) and DOM nodes created per frame (a MutationObserver; target none);
//   - a storage write from the page until the storage file on disk holds it (target 50 ms).
//   bench/pages/run main_window

import fs from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";

import { machineLoad, ms, openMainWindow, report, spread, startBench, watched } from "./page_bench_support.mjs";

const BOOTS = 7;
const RECORDING_MS = 4000;
const LEVEL_EVERY_MS = 50;
const WRITES = 20;

const bench = await startBench();
const { server, chromium, sim } = bench;
console.log(`main window (${machineLoad()})`);

// Boots: each a fresh page of the main window.
const fcp = [];
const orbDrawn = [];
const firstCommand = [];
const bootCommand = [];
for (let run = 0; run <= BOOTS; run++) {
  await sim.scriptAnswer("initialize_engine", null);
  const page = await chromium.context.newPage();
  await page.addInitScript(() => window.__bench.watch("orb", () => document.querySelector('button[aria-label="Tap to record"]') !== null));
  await page.goto(server.urls.main);
  const orb = await watched(page, "orb");
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  const paint = await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN);
  const all = await page.evaluate(() => window.__bench.answers.map((a) => ({ command: a.command, sent: a.sent })));
  const boot = all.find((a) => a.command === "ensure_backend_ready");
  await page.close();
  // The first run warms Chromium's caches; it is not counted.
  if (run === 0) continue;
  fcp.push(paint);
  orbDrawn.push(orb.presented);
  firstCommand.push(Math.min(...all.map((a) => a.sent)));
  bootCommand.push(boot ? boot.sent : NaN);
}
const fcpSpread = spread(fcp);
report(`first contentful paint, median of ${BOOTS}`, fcpSpread.median, 400);
console.log(`  worst ${ms(fcpSpread.worst)}`);
const orbSpread = spread(orbDrawn);
console.log(`orb first presented, median of ${BOOTS}: ${ms(orbSpread.median)} (worst ${ms(orbSpread.worst)})`);
const firstSpread = spread(firstCommand);
console.log(`first bridge call sent, median: ${ms(firstSpread.median)} (worst ${ms(firstSpread.worst)})`);
const bootSpread = spread(bootCommand);
report(`boot's first command (ensure_backend_ready) sent, median of ${BOOTS}`, bootSpread.median, 500);
console.log(`  worst ${ms(bootSpread.worst)}`);

// The orb while recording.
const page = await openMainWindow(bench);
const cdp = await chromium.context.newCDPSession(page);
// Durations in the thread's own (CPU) time: the machine's load does not lengthen them.
await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
await sim.scriptAnswer("start_recording", null);
await page.getByRole("button", { name: "Tap to record" }).click();
await page.getByRole("button", { name: "Recording, tap to stop" }).waitFor();
// The level arrives from the back end as it does while recording.
const levels = sim.page.evaluate(
  async ([duration, every]) => {
    const end = performance.now() + duration + 500;
    for (let i = 0; performance.now() < end; i++) {
      await window.marrowtindle.invoke("emit_to", { label: "main", event: "audio-level", payload: 0.02 + 0.03 * Math.abs(Math.sin(i / 5)) });
      await new Promise((resolve) => setTimeout(resolve, every));
    }
  },
  [RECORDING_MS, LEVEL_EVERY_MS],
);
await page.waitForTimeout(300);
const metric = (metrics, name) => metrics.find((m) => m.name === name)?.value ?? NaN;
const before = (await cdp.send("Performance.getMetrics")).metrics;
const counted = await page.evaluate(async (duration) => {
  let frames = 0;
  let added = 0;
  let longestFrame = 0;
  const observer = new MutationObserver((records) => {
    for (const record of records) added += record.addedNodes.length;
  });
  observer.observe(document, { subtree: true, childList: true });
  const start = performance.now();
  let last = start;
  await new Promise((resolve) => {
    const frame = (now) => {
      frames += 1;
      longestFrame = Math.max(longestFrame, now - last);
      last = now;
      if (now - start < duration) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
  observer.disconnect();
  return { frames, added, longestFrame, elapsed: performance.now() - start };
}, RECORDING_MS);
const after = (await cdp.send("Performance.getMetrics")).metrics;
await levels;
const scriptMs = (metric(after, "ScriptDuration") - metric(before, "ScriptDuration")) * 1000;
const taskMs = (metric(after, "TaskDuration") - metric(before, "TaskDuration")) * 1000;
console.log(`orb recording: ${counted.frames} frames in ${ms(counted.elapsed)}, longest frame ${ms(counted.longestFrame)}`);
report("  script time per frame (CPU time)", scriptMs / counted.frames, 2);
console.log(`  main-thread task time per frame (CPU time): ${ms(taskMs / counted.frames)}`);
console.log(`  DOM nodes created per frame: ${(counted.added / counted.frames).toFixed(3)} (${counted.added} in all; target none)`);
console.log(`  live DOM nodes before and after: ${metric(before, "Nodes")} and ${metric(after, "Nodes")}`);
await sim.scriptAnswer("stop_recording_and_transcribe", { text: "Bench take.", id: null });
await page.getByRole("button", { name: "Recording, tap to stop" }).click();
await page.getByText("Bench take.", { exact: true }).first().waitFor();

// Storage writes: from setItem in the page to the file holding the value.
const storageFile = path.join(server.folders.data, "web-storage.json");
const onDisk = [];
const answered = [];
for (let i = 0; i < WRITES; i++) {
  const value = `bench-${i}-${Date.now()}`;
  let found = null;
  const watcher = fs.watch(path.dirname(storageFile), () => {
    if (found === null && fs.existsSync(storageFile) && fs.readFileSync(storageFile, "utf8").includes(value)) found = performance.timeOrigin + performance.now();
  });
  const stamps = await page.evaluate(async (v) => {
    const since = performance.now();
    const wroteAt = performance.timeOrigin + performance.now();
    window.marrowtindle.storage.setItem("bench-probe", v);
    for (;;) {
      const answer = window.__bench.answersOf("plugin:storage|write", since)[0];
      if (answer) return { wroteAt, answeredAt: performance.timeOrigin + answer.received };
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
  }, value);
  const deadline = Date.now() + 5000;
  while (found === null && Date.now() < deadline) {
    if (fs.readFileSync(storageFile, "utf8").includes(value)) found = performance.timeOrigin + performance.now();
    else await new Promise((resolve) => setTimeout(resolve, 1));
  }
  watcher.close();
  if (found === null) throw new Error("the storage write never reached the disk");
  onDisk.push(found - stamps.wroteAt);
  answered.push(stamps.answeredAt - stamps.wroteAt);
}
const diskSpread = spread(onDisk);
report(`storage write on disk, median of ${WRITES}`, diskSpread.median, 50);
console.log(`  worst ${ms(diskSpread.worst)}; the write's answer back in the page: median ${ms(spread(answered).median)}`);

chromium.assertNoPolicyViolations();
await bench.stop();
console.log(`done (${machineLoad()})`);
