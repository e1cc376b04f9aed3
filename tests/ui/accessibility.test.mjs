// axe-core over the page states a user reaches: the onboarding steps, the set-up screen while it
// downloads and after a failure, Home, every Settings tab and the forms inside them, the
// Dictionary and Text Shortcuts windows, Help (a section, a guide, search hits, the support
// report), Library, Stats, Templates (list, panel, new form), the tour, the practice box, What's
// new, Quick Recall and the recording overlay, at the window's width and at 600 px. No state may
// have a critical or serious violation. Every violation found is written to
// build/page-screenshots/axe-summary.json and printed, by rule, impact and element count.

import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, launchChromium, screenshotFolder, startPageServer, testCommands } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const require = createRequire(path.join(process.env.MT_UI_DIR, "package.json"));
const AXE_SOURCE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const BLOCKING = new Set(["critical", "serious"]);
const THEMES = ["dark", "light"];

let chromium;
const servers = [];
// rule -> {impact, nodes, states: Set}
const found = new Map();
const blocking = [];
let states = 0;
// One row per state and theme: the critical and serious elements found there.
const perState = [];

// Runs axe on the page as it is now, in the dark and then the light theme (the pages draw a theme
// from the document's data-theme, which the theme setting sets), and records what it finds under
// `state`. Evaluated over the debugging protocol, so the pages' content-security policy does not
// apply to it. The page is left in the theme it had.
async function audit(page, state) {
  for (const theme of THEMES) {
    states += 1;
    const violations = await page.evaluate(
      async ([source, theme]) => {
        if (!window.axe) (0, eval)(source);
        const root = document.documentElement;
        const had = root.getAttribute("data-theme");
        root.setAttribute("data-theme", theme);
        // Colours that ease from one theme to the other are read once they have arrived.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        await Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => undefined)));
        try {
          const result = await window.axe.run(document, { resultTypes: ["violations"] });
          return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
        } finally {
          if (had === null) root.removeAttribute("data-theme");
          else root.setAttribute("data-theme", had);
        }
      },
      [AXE_SOURCE, theme],
    );
    const where = `${state} (${theme})`;
    for (const violation of violations) {
      const entry = found.get(violation.id) ?? { impact: violation.impact, nodes: 0, states: new Set() };
      entry.nodes += violation.nodes.length;
      entry.states.add(where);
      found.set(violation.id, entry);
      if (BLOCKING.has(violation.impact)) blocking.push(`${where}: ${violation.id} (${violation.impact}) at ${violation.nodes.slice(0, 3).join(", ")}`);
    }
    perState.push({ state, theme, blocking: violations.filter((v) => BLOCKING.has(v.impact)).reduce((n, v) => n + v.nodes.length, 0) });
  }
}

function storeWith(state) {
  return (data) => fs.writeFileSync(path.join(data, "web-storage.json"), JSON.stringify({ [STORE_KEY]: JSON.stringify({ state, version: 0 }) }));
}

before(async () => {
  chromium = await launchChromium({ viewport: { width: 1280, height: 800 } });
});

after(async () => {
  const summary = [...found].map(([rule, entry]) => ({ rule, impact: entry.impact, elements: entry.nodes, states: [...entry.states] }));
  fs.writeFileSync(path.join(screenshotFolder(), "axe-summary.json"), JSON.stringify({ states, violations: summary, perState }, null, 2));
  console.log(`axe-core over ${states} page states:`);
  for (const row of summary) console.log(`  ${row.rule} (${row.impact}): ${row.elements} elements in ${row.states.length} states`);
  await chromium?.close();
  for (const server of servers) await server.stop();
});

test("the onboarding, the set-up screen and the small windows have no critical or serious violation", async () => {
  const server = await startPageServer();
  servers.push(server);
  const page = await chromium.open(server.urls.main);
  const sim = testCommands(page);
  await page.getByRole("heading", { name: "Welcome to Marrowtindle" }).waitFor();
  await audit(page, "onboarding welcome");
  const steps = [["Get Started", "Microphone access"], ["Next", "Quick setup"], ["Next", "Your global hotkey"]];
  for (const [button, heading] of steps) {
    await page.getByRole("button", { name: button, exact: true }).click();
    await page.getByRole("heading", { name: heading }).waitFor();
    if (heading === "Microphone access") await page.getByRole("status").filter({ hasText: /Microphone (opened|works|access confirmed)/ }).waitFor();
    await audit(page, `onboarding ${heading}`);
  }
  await sim.scriptError("initialize_engine", "The model file is missing.");
  await page.getByRole("button", { name: "Finish Setup" }).click();
  const payload = { kind: "speech-engine", label: "speech engine", background: false, progress: 0.4, downloaded_bytes: 40, total_bytes: 100, status: "Downloading local speech package...", state: "downloading", eta_secs: 30 };
  await sim.emitTo("main", "model-download-progress", payload);
  await page.locator(".mt-setup").getByText("Downloading local speech package...").waitFor();
  await audit(page, "set-up downloading");
  await sim.emitTo("main", "model-download-progress", { ...payload, state: "failed", progress: -1, error: "The download did not finish. Check the internet connection and try again." });
  await page.getByRole("button", { name: "Check again" }).first().waitFor();
  await audit(page, "set-up failed");

  // Quick Recall with rows, the first of them selected.
  const at = "2026-12-01T09:00:00Z";
  for (const [id, text, app] of [["r-1", "Follow up in two weeks.", "Notes"], ["r-2", "Refer to cardiology.", ""]]) {
    await sim.call("save_transcription", { record: { id, text, source: "dictation", duration_ms: 900, audio_length_secs: 1, created_at: at, updated_at: at, is_favorite: false, tags: [], target_app: app } });
  }
  const recall = await chromium.open(server.urls.recall);
  await recall.locator(".recall-row.active").waitFor();
  await audit(recall, "quick recall");
  const overlay = await chromium.open(server.urls.overlay);
  await overlay.locator("body *").first().waitFor();
  await audit(overlay, "recording overlay");
  assert.deepEqual(blocking.splice(0), []);
});

test("Home, its sheets and views, at 1280 and 600 px, have no critical or serious violation", async () => {
  const server = await startPageServer({ prepare: storeWith({ hasCompletedOnboarding: true, hasCompletedTour: true }) });
  servers.push(server);
  const overlay = await chromium.open(server.urls.overlay);
  const sim = testCommands(overlay);
  await sim.scriptAnswer("initialize_engine", null);
  const page = await chromium.open(server.urls.main);
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  const press = (name) => page.getByRole("button", { name, exact: true }).click();

  for (const width of [1280, 600]) {
    await page.setViewportSize({ width, height: 800 });
    const at = (state) => `${state} at ${width}`;
    await audit(page, at("home"));

    await press("Settings");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    for (const tab of await settings.getByRole("tab").allTextContents()) {
      await settings.getByRole("tab", { name: tab, exact: true }).click();
      await audit(page, at(`settings ${tab}`));
      const form = { "Voice Commands": "New Command", "Per-App": "Add per-app mode", Backup: "Set Password" }[tab];
      if (form) {
        await settings.getByRole("button", { name: form }).click();
        await audit(page, at(`settings ${tab} form`));
        await page.keyboard.press("Escape");
      }
    }
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    for (const [sheet, title] of [["dictionary", "Personal Dictionary"], ["shortcuts", "Text Shortcuts"]]) {
      await page.evaluate((name) => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: name } })), sheet);
      const dialog = page.getByRole("dialog", { name: title });
      await dialog.waitFor();
      await audit(page, at(title));
      if (sheet === "dictionary") {
        // The import review, with a repeated word among the rows (drawn dimmed, as not imported).
        const words = path.join(server.folders.root, "axe-words.txt");
        fs.writeFileSync(words, "Okafor\nVasquez\nOkafor\n");
        await dialog.getByRole("button", { name: "Import a word list" }).first().click();
        await eventually(async () => (await sim.dialogs()).open, (open) => open === 1);
        await sim.answerDialog(true, [words]);
        const review = page.getByRole("dialog", { name: "Import your vocabulary" });
        await review.getByRole("button", { name: "Import 2 terms" }).waitFor();
        await audit(page, at("import review"));
        await page.keyboard.press("Escape");
        await review.waitFor({ state: "detached" });
      }
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }

    const help = page.getByRole("dialog", { name: "Help" });
    const openHelp = async (detail) => {
      await page.evaluate((request) => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: request })), detail);
      await help.waitFor();
    };
    await openHelp({});
    await audit(page, at("help section"));
    await openHelp({ guide: "linux/linux-sound-settings" });
    await help.getByRole("heading", { name: "Microphone and sound settings on Linux", level: 1 }).waitFor();
    await audit(page, at("help guide"));
    await help.getByRole("searchbox", { name: "Search help" }).fill("microphone");
    await help.getByText(/guides? for "microphone"/).waitFor();
    await audit(page, at("help search"));
    await sim.scriptError("build_support_report", "The log folder could not be read.");
    await openHelp({ topic: "support-report" });
    await help.getByRole("heading", { name: "Send a support report", level: 1 }).waitFor();
    await help.getByText("The log folder could not be read.").waitFor();
    await audit(page, at("help support report"));
    await page.keyboard.press("Escape");
    if (await help.count()) await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });

    for (const view of ["Library", "Stats", "Templates"]) {
      await press(view);
      await page.getByRole("button", { name: `Close ${view}` }).waitFor();
      await audit(page, at(view.toLowerCase()));
      if (view === "Templates") {
        await page.getByRole("button", { name: "New template" }).click();
        await audit(page, at("templates new form"));
        await page.getByRole("button", { name: "Cancel" }).click();
        await page.locator(".tp-card-open").first().click();
        await audit(page, at("template panel"));
      }
      await press(`Close ${view}`);
    }

    await page.getByRole("button", { name: /^v\d/ }).click();
    const whatsNew = page.getByRole("dialog", { name: "What's new" });
    await whatsNew.waitFor();
    await audit(page, at("what's new"));
    await page.keyboard.press("Escape");
    await whatsNew.waitFor({ state: "detached" });
  }

  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: {} })));
  await page.getByRole("dialog", { name: "Help" }).getByRole("button", { name: "Tour" }).click();
  await page.locator(".tour-card").waitFor();
  await audit(page, "tour card");
  await page.keyboard.press("Escape");
  await page.locator(".tour-card").waitFor({ state: "detached" });
  assert.deepEqual(blocking.splice(0), []);
});

test("the first tour and the practice box after it have no critical or serious violation", async () => {
  const server = await startPageServer({ prepare: storeWith({ hasCompletedOnboarding: true, hasCompletedTour: false }) });
  servers.push(server);
  const sim = testCommands(await chromium.open(server.urls.overlay));
  await sim.scriptAnswer("initialize_engine", null);
  const page = await chromium.open(server.urls.main);
  await page.locator(".tour-card").waitFor({ timeout: 60000 });
  await audit(page, "first tour card");
  await page.keyboard.press("Escape");
  const box = page.getByRole("dialog", { name: "Try it here" });
  await box.waitFor();
  await audit(page, "practice box");
  assert.deepEqual(blocking.splice(0), []);
});
