// Home after the first run, in Chromium against the program on the simulated platform: the boot
// as the back end receives it, the window take's auto-paste around the user's clipboard, and the
// error line of a command that is not built yet. Speech is the only scripted part: the take's
// start and stop answer from the script, the clipboard and the paste are the program's own.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { eventually, launchChromium, pauseClockAhead, startPageServer, testCommands } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const storedState = (settings) =>
  JSON.stringify({ state: { hasCompletedOnboarding: true, hasCompletedTour: true, settings }, version: 0 });

let server;
let chromium;
let page;
let sim;

const orb = () => page.getByRole("button", { name: "Tap to record" });
const commandsNamed = async (name) => (await sim.receivedCalls()).filter((call) => call.command === name);

async function openHome() {
  await page.goto(server.urls.main);
  await orb().and(page.locator(":enabled")).waitFor();
}

before(async () => {
  server = await startPageServer({
    prepare: (data) =>
      fs.writeFileSync(
        path.join(data, "web-storage.json"),
        JSON.stringify({
          [STORE_KEY]: storedState({ language: "de", livePreview: false, unloadModelWhenIdle: true }),
          "mt-orb-auto-paste": "on",
        }),
      ),
  });
  chromium = await launchChromium();
  // The overlay's page drives the harness, so that the main window's boot finds its script.
  sim = testCommands(await chromium.open(server.urls.overlay));
  page = await chromium.context.newPage();
  await sim.scriptAnswer("initialize_engine", null);
  await openHome();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

describe("the boot", () => {
  test("runs in order with the stored settings, and mirrors them to the back end", async () => {
    // The orb is enabled once the engine answered; the boot's later steps may still be on their way.
    const calls = await eventually(
      () => sim.receivedCalls(),
      (received) => received.some((call) => call.command === "ensure_preloaded_dictionary"),
    );
    const names = calls.map((call) => call.command);
    const at = (name) => names.indexOf(name);
    assert.ok(at("ensure_backend_ready") >= 0 && at("ensure_backend_ready") < at("initialize_engine"));
    assert.ok(at("initialize_engine") < at("ensure_preloaded_dictionary"));
    const [start] = await commandsNamed("initialize_engine");
    assert.deepEqual(start.args, { edition: "healthcare", language: "de" });
    const mirrored = async (name) => (await commandsNamed(name))[0]?.args;
    assert.deepEqual(await mirrored("set_auto_paste_enabled"), { enabled: true });
    assert.deepEqual(await mirrored("set_live_preview_enabled"), { enabled: false });
    assert.deepEqual(await mirrored("set_idle_unload_enabled"), { enabled: true });
    assert.deepEqual(await mirrored("set_recording_cue"), { cue: "off" });
  });
});

// One window take that the script answers with `text`; resolves once Home shows it.
async function windowTake(text) {
  await sim.scriptAnswer("start_recording", null);
  await sim.scriptAnswer("stop_recording_and_transcribe", { text, id: null });
  await orb().click();
  await page.getByRole("button", { name: "Recording, tap to stop" }).click();
  await page.getByText(text, { exact: true }).first().waitFor();
}

const countOf = async (name) => (await commandsNamed(name)).length;

describe("auto-paste after a window take", () => {
  // Each case: how the clipboard is before the take, a scripted snapshot answer if any, and what
  // must hold after it.
  const cases = [
    {
      name: "a full snapshot is taken and put back after the paste",
      before: () => sim.setClipboard("the user's own words"),
      clipboardAfter: "the user's own words",
      calls: { clipboard_snapshot_save: 1, paste_to_previous_app: 1, clipboard_snapshot_restore: 1 },
    },
    {
      name: "without a snapshot the text is read and written back",
      before: async () => {
        await sim.setClipboard("kept as text");
        await sim.scriptAnswer("clipboard_snapshot_save", false);
      },
      clipboardAfter: "kept as text",
      calls: { clipboard_snapshot_save: 1, paste_to_previous_app: 1, clipboard_snapshot_restore: 0 },
    },
    {
      name: "a picture the program cannot put back stops the paste",
      before: () => sim.copyBitmap(),
      error: "Your clipboard holds something Marrowtindle cannot put back, so the text was not pasted.",
      calls: { clipboard_snapshot_save: 1, paste_to_previous_app: 0, clipboard_snapshot_restore: 0 },
    },
  ];

  for (const [index, entry] of cases.entries()) {
    test(entry.name, async () => {
      await sim.foregroundApp(`Notepad${index}`);
      await entry.before();
      const counts = Object.fromEntries(
        await Promise.all(Object.keys(entry.calls).map(async (name) => [name, await countOf(name)])),
      );
      const text = `Take number ${index} for the paste.`;
      await windowTake(text);
      if (entry.error) {
        await page.getByRole("alert").getByText(entry.error, { exact: false }).waitFor();
      } else {
        await eventually(() => sim.clipboard(), (now) => now === entry.clipboardAfter);
      }
      for (const [name, more] of Object.entries(entry.calls)) {
        await eventually(() => countOf(name), (count) => count === counts[name] + more);
      }
    });
  }

  test("with auto-copy on, the text is copied once and pasted without a snapshot", async () => {
    // The main window closes first so that its store cannot write over the new settings.
    await page.close();
    const stored = storedState({ language: "de", autoCopy: true });
    await sim.page.evaluate(([key, value]) => window.marrowtindle.storage.setItem(key, value), [STORE_KEY, stored]);
    const file = path.join(server.folders.data, "web-storage.json");
    await eventually(() => JSON.parse(fs.readFileSync(file, "utf8"))[STORE_KEY], (value) => value === stored);
    page = await chromium.context.newPage();
    await sim.scriptAnswer("initialize_engine", null);
    await openHome();
    await sim.foregroundApp("NotepadCopy");
    const before = {
      copy: await countOf("copy_text_private"),
      save: await countOf("clipboard_snapshot_save"),
      paste: await countOf("paste_to_previous_app"),
    };
    await windowTake("Copied and then pasted.");
    await eventually(() => countOf("paste_to_previous_app"), (count) => count === before.paste + 1);
    assert.equal(await countOf("copy_text_private"), before.copy + 1);
    assert.equal(await countOf("clipboard_snapshot_save"), before.save);
  });
});

describe("hot-key takes and drops", () => {
  test("two toggles 50 ms apart stop the take once", async () => {
    const stops = await countOf("stop_recording_and_transcribe");
    const results = await countOf("overlay_result");
    await sim.scriptAnswer("stop_recording_and_transcribe", { text: "One stop only.", id: null });
    // Events reach the page in order: once a marker sent after a toggle is in, the toggle was taken.
    const toggleTaken = async () => {
      await page.evaluate(() => {
        window.markerSeen = new Promise((resolve) => window.marrowtindle.listen("test-marker", resolve));
      });
      await sim.emitTo("main", "global-toggle-recording", null);
      await sim.emitTo("main", "test-marker", null);
      await page.evaluate(() => window.markerSeen);
    };
    // The page's clock stands still but for the 50 ms between the toggles: on a loaded machine
    // each reaches the page whenever it can, and on the wall clock they came further apart than
    // the page's debounce after the first take had ended, which then stopped a take again.
    const at = Date.now();
    await page.clock.setFixedTime(at);
    await sim.emitTo("main", "global-recording-started", null);
    await toggleTaken();
    await page.clock.setFixedTime(at + 50);
    await toggleTaken();
    await eventually(() => countOf("overlay_result"), (count) => count === results + 1);
    assert.equal(await countOf("stop_recording_and_transcribe"), stops + 1);
    assert.equal(await countOf("overlay_result"), results + 1);
    // The next tests get a page whose clock runs on its own again.
    await page.close();
    page = await chromium.context.newPage();
    await sim.scriptAnswer("initialize_engine", null);
    await openHome();
  });

  test("a dropped file the import refuses shows the import's text", async () => {
    const refusal = "Failed to import file: The wave format of the file is not supported.";
    await sim.scriptError("transcribe_file", refusal);
    await sim.dropFiles("main", ["/home/user/visit.wav"]);
    await page.getByRole("alert").getByText(refusal).waitFor();
  });

  test("of two dropped files only the first is transcribed, and the page says so", async () => {
    const before = await countOf("transcribe_file");
    await sim.scriptAnswer("transcribe_file", { text: "From the first file.", id: null });
    await sim.dropFiles("main", ["/home/user/first.wav", "/home/user/second.mp3"]);
    await page.getByText("From the first file.", { exact: true }).first().waitFor();
    await page.getByRole("alert").getByText("Only the first file was transcribed. Drop the other file one at a time.").waitFor();
    const imports = await commandsNamed("transcribe_file");
    assert.equal(imports.length, before + 1);
    assert.equal(imports.at(-1).args.filePath, "/home/user/first.wav");
  });
});

// Before, a page opened again while its window take recorded showed "Tap to record"; its orb
// answered "Already recording" and nothing on the page could stop the take.
describe("a page opened again during a take", () => {
  test("shows the window take that runs, and its orb stops it", async () => {
    await sim.scriptAnswer("initialize_engine", null);
    await sim.scriptAnswer("get_take_state", { recording: true, system: false, paused: false });
    await sim.scriptAnswer("stop_recording_and_transcribe", { text: "Kept through the reload.", id: null });
    const stops = await countOf("stop_recording_and_transcribe");
    await page.reload();
    await page.getByRole("button", { name: "Recording, tap to stop" }).click();
    await page.getByText("Kept through the reload.", { exact: true }).first().waitFor();
    assert.equal(await countOf("stop_recording_and_transcribe"), stops + 1);
    await orb().waitFor();
  });
});

describe("Edit & teach", () => {
  test("saves the edit of a record older than the newest 50", async () => {
    const stamp = (n) => `2026-11-01T08:${String(n).padStart(2, "0")}:00Z`;
    const record = (n) => ({
      id: `old-${n}`,
      text: `Stored dictation number ${n}.`,
      source: "dictation",
      duration_ms: 1000,
      audio_length_secs: 1,
      created_at: stamp(n),
      updated_at: stamp(n),
      is_favorite: false,
      tags: [],
      target_app: "",
    });
    for (let n = 0; n < 51; n++) await sim.call("save_transcription", { record: record(n) });
    const oldest = record(0);
    await sim.scriptAnswer("start_recording", null);
    await sim.scriptAnswer("stop_recording_and_transcribe", { text: oldest.text, id: oldest.id });
    await orb().click();
    await page.getByRole("button", { name: "Recording, tap to stop" }).click();
    await page.getByRole("button", { name: "Edit & teach" }).click();
    await page.getByRole("textbox").fill("Stored dictation number zero, corrected.");
    await page.getByRole("button", { name: "Apply & Learn" }).click();
    await page.getByRole("status").getByText(/^(Saved|.+: (learned|noted)|\d+ corrections noted: )/).waitFor();
    const found = await sim.call("search_transcriptions", { query: "corrected", limit: 5 });
    assert.deepEqual(found.map((r) => [r.id, r.text]), [[oldest.id, "Stored dictation number zero, corrected."]]);
  });
});

describe("Home opened again with a last unclean exit and a shortcut clash", () => {
  before(async () => {
    await page.close();
    await sim.scriptAnswer("initialize_engine", null);
    await sim.scriptAnswer("get_unclean_exit_notice", { crashed_at: "2026-12-14T10:00:00Z" });
    await sim.scriptAnswer("get_hotkey_conflicts", ["Quillpad"]);
    // Page timers run on Playwright's clock from here on.
    page = await chromium.open(server.urls.main, { clock: new Date("2026-12-15T09:00:00-05:00") });
    await orb().and(page.locator(":enabled")).waitFor();
  });

  test("both banners show and each goes with its Dismiss", async () => {
    const banners = page.locator(".mt-banners [role=status]");
    const unclean = banners.filter({ hasText: "closed unexpectedly last time" });
    const clash = banners.filter({ hasText: "Quillpad is also running and uses the same shortcut. Change one of them in Settings." });
    await unclean.waitFor();
    await clash.waitFor();
    const dismissals = await countOf("dismiss_unclean_exit_notice");
    await unclean.getByRole("button", { name: "Dismiss" }).click();
    await unclean.waitFor({ state: "detached" });
    await eventually(() => countOf("dismiss_unclean_exit_notice"), (count) => count === dismissals + 1);
    await clash.getByRole("button", { name: "Dismiss" }).click();
    await clash.waitFor({ state: "detached" });
  });

  test("a finished background download's card goes after 4 s", async () => {
    const progress = { kind: "accuracy", background: true, label: "accuracy upgrade", total_bytes: 100 };
    // The clock stands still from here, so that only runFor moves the card's timer.
    await pauseClockAhead(page);
    await sim.emitTo("main", "model-download-progress", { ...progress, state: "downloading", downloaded_bytes: 40 });
    await sim.emitTo("main", "model-download-progress", { ...progress, state: "done", progress: 1, downloaded_bytes: 100 });
    const card = page.getByText("Accuracy upgrade ready.");
    await card.waitFor();
    await page.clock.runFor(3900);
    assert.equal(await card.count(), 1);
    await page.clock.runFor(200);
    await card.waitFor({ state: "detached" });
  });
});

describe("a saved shortcut the system refuses at start", () => {
  const hotkey = "CommandOrControl+Alt+K";
  let warnings;

  before(async () => {
    await page.close();
    const stored = storedState({ language: "de", hotkey });
    await sim.page.evaluate(([key, value]) => window.marrowtindle.storage.setItem(key, value), [STORE_KEY, stored]);
    const file = path.join(server.folders.data, "web-storage.json");
    await eventually(() => JSON.parse(fs.readFileSync(file, "utf8"))[STORE_KEY], (value) => value === stored);
    await sim.scriptAnswer("initialize_engine", null);
    for (let i = 0; i < 12; i++) await sim.scriptError("change_global_shortcut", "The shortcut is taken.");
    page = await chromium.context.newPage();
    warnings = [];
    page.on("console", (message) => {
      if (message.text().startsWith("[Hotkey] Failed to restore shortcut")) warnings.push(message.text());
    });
    // The context's clock stood still after the download card: time flows again until the test.
    await page.clock.resume();
    await page.goto(server.urls.main);
  });

  test("is tried ten times, then left", async () => {
    await eventually(() => countOf("change_global_shortcut"), (count) => count >= 1);
    await pauseClockAhead(page);
    // Page time moves only here, 50 ms at a time, until the page gives up.
    const moved = async () => {
      await page.clock.runFor(50);
      return warnings.length;
    };
    await eventually(moved, (warned) => warned > 0);
    assert.equal(warnings.length, 1);
    const tried = await commandsNamed("change_global_shortcut");
    assert.equal(tried.length, 10);
    assert.deepEqual(new Set(tried.map((call) => call.args.shortcutStr)), new Set([hotkey]));
  });
});
