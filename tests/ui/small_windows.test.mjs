// The overlay and Quick Recall windows in Chromium against the program on the simulated
// platform. The overlay is driven through the back end's own page calls; Quick Recall reads the
// real history command's scripted answers and pastes through scripted answers or refusals.
// Screenshots of both windows in their states keep their layout and one-line texts checked.

import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";

import { eventually, keepScreenshot, openBootedMainWindow, waitForEventStream } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const HOSTILE = '<img src=x onerror="window.__owned=1">Evil & Co';

let server;
let endTest;
let chromium;
let page;
let sim;
let overlay;
let recall;

const pill = () => overlay.locator("#pill");
// Puts the Appearance setting into the main window's store, where the overlay and Quick Recall read it.
// Sets the theme from the main page and waits until `reader`'s copy of the storage has it: the
// small windows read the theme when they are shown, and one shown before the change had reached
// it kept the old theme (now and then, on a loaded machine).
const storeTheme = async (theme, reader) => {
  await page.evaluate(
    ([key, value]) => {
      const stored = JSON.parse(window.marrowtindle.storage.getItem(key));
      stored.state.settings = { ...(stored.state.settings ?? {}), theme: value };
      window.marrowtindle.storage.setItem(key, JSON.stringify(stored));
    },
    [STORE_KEY, theme],
  );
  await eventually(
    () => reader.evaluate((key) => JSON.parse(window.marrowtindle.storage.getItem(key) ?? "null")?.state?.settings?.theme ?? null, STORE_KEY),
    (seen) => seen === theme,
  );
};
const pastes = async () => (await sim.receivedCalls()).filter((c) => c.command === "paste_text_to_app");
const entry = (id, text, minutesAgo, app = null) => ({ id, text, created_at: new Date(Date.now() - minutesAgo * 60_000).toISOString(), target_app: app });

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
  overlay = sim.page;
  await sim.scriptAnswer("get_transcription_history", [entry("1", "Kind regards, Dr Smith", 3, "Word"), entry("2", "Blood pressure is stable", 90)]);
  recall = await chromium.context.newPage();
  await recall.setViewportSize({ width: 400, height: 480 });
  await recall.goto(server.urls.recall);
  await recall.getByText("Kind regards, Dr Smith").waitFor();
  await waitForEventStream(recall, "recall");
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("overlay: a hostile application name shows as plain text, and the theme comes from storage", async () => {
  await storeTheme("light", overlay);
  await sim.callPage("overlay", "setRecording", [HOSTILE]);
  await eventually(() => overlay.locator("#into-name").textContent(), (text) => text === HOSTILE);
  assert.equal(await overlay.locator("#into img").count(), 0);
  assert.equal(await overlay.evaluate(() => window.__owned), undefined);
  await eventually(() => overlay.evaluate(() => document.body.classList.contains("light")), (light) => light);
  assert.match(await pill().getAttribute("class"), /\brecording\b.*\bhas-app\b|\bhas-app\b.*\brecording\b/);

  await sim.callPage("overlay", "setTargetIcon", [HOSTILE, "javascript:alert(1)"]);
  assert.equal(await overlay.locator("#into-dot").textContent(), "<");
  await sim.callPage("overlay", "setResult", [{ ok: true, words: 1, app: "Word" }]);
  await overlay.getByText("Pasted into Word").waitFor();
  await overlay.getByText("1 word", { exact: true }).waitFor();
  await sim.callPage("overlay", "setHidden", []);
  await eventually(() => pill().getAttribute("class"), (c) => c.split(" ").includes("hidden"));
});

// The back end's own take commands, as the main window sends them for a hot-key take: the pill
// shows each state it is given, and goes once the result has shown.
test("overlay: show, finishing and result from the main window's commands show the pill in each state, then hide it", async () => {
  const invoke = (name, args = {}) => page.evaluate(([command, values]) => window.marrowtindle.invoke(command, values), [name, args]);
  const shows = async (state) => {
    await eventually(() => pill().getAttribute("class"), (c) => c.split(" ").includes(state));
    await eventually(() => pill().evaluate((el) => getComputedStyle(el).opacity), (opacity) => opacity === "1");
  };
  await sim.foregroundApp("Word");
  await invoke("show_overlay");
  await shows("recording");
  assert.match(await overlay.locator("#timer").textContent(), /^0:0\d$/);
  await sim.emitTo("overlay", "audio-level", 0.2);
  await eventually(() => overlay.locator("#level span").last().evaluate((el) => el.offsetHeight), (height) => height > 3);
  await invoke("overlay_processing");
  await shows("processing");
  await eventually(() => overlay.locator("#msg-title").textContent(), (text) => text !== "");
  await invoke("overlay_result", { success: true, words: 3, targetApp: "Word", reason: null, copied: false, note: null });
  await shows("ok");
  await overlay.getByText("Pasted into Word").waitFor();
  await invoke("overlay_result", { success: false, words: 0, targetApp: null, reason: "focus", copied: false, note: null });
  await shows("fail");
  await eventually(() => pill().getAttribute("class"), (c) => c.split(" ").includes("hidden"));
});

test("overlay: a drag starts after a 3-pixel move, not after 2, and never from the pause button", async () => {
  await sim.callPage("overlay", "setRecording", ["Word"]);
  // The pill eases in from its hidden state (smaller and higher, 0.2 s): a box read while it moves
  // put the press meant for the pause button on the pill beside it, on a loaded machine.
  await pill().evaluate((element) => Promise.all(element.getAnimations().map((a) => a.finished.catch(() => undefined))));
  const box = await pill().boundingBox();
  const x = box.x + 60;
  const y = box.y + box.height / 2;
  const drags = async () => (await sim.windowFacts("overlay")).drags;
  const before = await drags();
  await overlay.mouse.move(x, y);
  await overlay.mouse.down();
  await overlay.mouse.move(x + 2, y - 2);
  await overlay.mouse.up();
  assert.equal(await drags(), before);

  const pause = await overlay.locator("#pause").boundingBox();
  await overlay.mouse.move(pause.x + 5, pause.y + 5);
  await overlay.mouse.down();
  await overlay.mouse.move(pause.x + 25, pause.y + 5);
  await overlay.mouse.up();
  assert.equal(await drags(), before);

  await overlay.mouse.move(x, y);
  await overlay.mouse.down();
  await overlay.mouse.move(x + 3, y);
  await overlay.mouse.move(x + 9, y);
  await overlay.mouse.up();
  await eventually(drags, (n) => n === before + 1);
  await sim.callPage("overlay", "setHidden", []);
});

test("Quick Recall: Ctrl+Enter and composition keys do nothing; a held Enter pastes once and hides the window", async () => {
  await recall.evaluate(() => window.marrowtindle.window.show());
  await recall.keyboard.press("ArrowDown");
  await recall.locator(".recall-row.active").getByText("Blood pressure is stable").waitFor();
  await recall.keyboard.press("Control+Enter");
  await recall.evaluate(() => {
    const field = document.querySelector(".recall-filter input");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true }));
  });
  assert.equal((await pastes()).length, 0);

  await sim.scriptAnswer("paste_text_to_app", null);
  await recall.keyboard.down("Enter");
  await recall.keyboard.down("Enter");
  await recall.keyboard.up("Enter");
  await eventually(async () => (await sim.windowFacts("recall")).visible, (visible) => !visible);
  const calls = await pastes();
  assert.deepEqual(calls.map((c) => c.args.text), ["Blood pressure is stable"]);
});

test("Quick Recall: Enter on an empty list stays out of the filter; a failed paste keeps the window with the error; Esc hides it; the next showing clears it", async () => {
  await sim.scriptAnswer("get_transcription_history", [entry("1", "Kind regards, Dr Smith", 3, "Word")]);
  await sim.emitTo("recall", "recall-shown", null);
  await recall.evaluate(() => window.marrowtindle.window.show());
  const filter = recall.getByRole("combobox", { name: "Filter transcriptions" });
  await filter.fill("zzz");
  await recall.getByText("No matching transcriptions").waitFor();
  // The listener is in place before the key is pressed: the key and an unawaited script reach
  // the page by different roads, and a key that came first left the test waiting for ever.
  await recall.evaluate(() => {
    window.enterKeyPrevented = new Promise((resolve) =>
      window.addEventListener("keydown", (e) => resolve(e.defaultPrevented), { once: true }),
    );
  });
  await recall.keyboard.press("Enter");
  assert.equal(await recall.evaluate(() => window.enterKeyPrevented), true);
  assert.equal(await filter.inputValue(), "zzz");

  await filter.fill("KIND ");
  await sim.scriptError("paste_text_to_app", "The screen is locked. Unlock it and try again.");
  const before = (await pastes()).length;
  await recall.keyboard.press("Enter");
  await recall.getByRole("alert").filter({ hasText: "The screen is locked. Unlock it and try again." }).waitFor();
  assert.equal((await pastes()).length, before + 1);
  assert.equal((await sim.windowFacts("recall")).visible, true);
  await recall.keyboard.press("Escape");
  await eventually(async () => (await sim.windowFacts("recall")).visible, (visible) => !visible);

  await sim.scriptAnswer("get_transcription_history", []);
  await sim.emitTo("recall", "recall-shown", null);
  await recall.getByText("No transcriptions yet").waitFor();
  assert.equal(await recall.getByRole("alert").count(), 0);
  assert.equal(await filter.inputValue(), "");
  chromium.assertNoPolicyViolations();
});

test("the overlay in every state, dark and light, fits 480 by 56, kept as screenshots", async () => {
  // A second overlay page on the page's own clock gets the same page calls: the timer and the
  // estimate show fixed times.
  const shots = await chromium.open(server.urls.overlay, { clock: Date.now() });
  await shots.clock.pauseAt(Date.now() + 1000);
  await shots.setViewportSize({ width: 480, height: 56 });
  const shotPill = () => shots.locator("#pill");
  const classes = async () => (await shotPill().getAttribute("class")).split(" ");
  // Calls a page function through the back end until the page shows `state`; the first calls
  // may come before the new page's event stream is open.
  const drive = async (name, args, state) => {
    await eventually(
      async () => {
        await sim.callPage("overlay", name, args);
        return classes();
      },
      (now) => state.every((c) => now.includes(c)),
    );
  };
  const keep = (name, oneLine) => keepScreenshot(shots, shotPill(), `overlay-${name}`, { bounds: { x: 0, y: 0, width: 480, height: 56 }, oneLine });
  const result = (fields) => ({ ok: true, words: 12, app: "Word", reason: null, copied: false, note: null, ...fields });
  const LONG_APP = "Northfield Family Practice Electronic Health Record";
  try {
    for (const theme of ["dark", "light"]) {
      await storeTheme(theme, shots);
      await drive("setRecording", ["Word"], ["recording", "has-app"]);
      await eventually(() => shots.evaluate(() => document.body.classList.contains("light")), (light) => light === (theme === "light"));
      for (const level of [0.002, 0.01, 0.03, 0.06, 0.12, 0.04, 0.02, 0.08]) await sim.emitTo("overlay", "audio-level", level);
      await shots.clock.runFor(7000);
      await eventually(() => shots.locator("#timer").textContent(), (text) => text === "0:07");
      await keep(`recording-${theme}`, "#into-name");
      await drive("setTargetApp", [LONG_APP], ["has-app"]);
      await eventually(() => shots.locator("#into-name").textContent(), (text) => text === LONG_APP);
      await keep(`recording-long-name-${theme}`, "#into-name");
      await drive("setPaused", [true], ["paused"]);
      await keep(`paused-${theme}`, "#into-name");
      await sim.emitTo("overlay", "recording-resume-failed", "device lost");
      await eventually(classes, (now) => now.includes("resumefail"));
      await keep(`resume-failed-${theme}`, "#msg-title, #msg-detail, #into-name");

      await drive("setRecording", [null], ["recording"]);
      await sim.emitTo("overlay", "overlay-preview", "the patient reports a dry cough for three days with no fever and has been sleeping poorly since Monday");
      await eventually(classes, (now) => now.includes("has-live"));
      await keep(`live-words-${theme}`);
      await drive("setProcessing", [true], ["processing"]);
      await keep(`finishing-${theme}`, "#msg-title, #msg-detail");

      await drive("setRecording", [LONG_APP], ["recording"]);
      await shots.clock.runFor(10000);
      await drive("setProcessing", [false], ["processing", "determinate"]);
      await shots.clock.runFor(1000);
      await eventually(() => shots.locator("#msg-title").textContent(), (text) => /^Transcribing \d+%$/.test(text));
      await keep(`transcribing-${theme}`, "#msg-title, #into-name");
      await shots.clock.runFor(2000);
      await eventually(() => shots.locator("#msg-title").textContent(), (text) => text === "Finishing up...");
      await keep(`finishing-up-${theme}`, "#msg-title, #into-name");

      await drive("setResult", [result({ app: LONG_APP })], ["ok"]);
      await keep(`pasted-${theme}`, "#msg-title, #msg-detail");
      await drive("setResult", [result({ note: "In the practice box: words spelled during the take were added to the dictionary" })], ["ok"]);
      await keep(`note-${theme}`, "#msg-title, #msg-detail");
      await drive("setResult", [result({ ok: false, reason: "focus" })], ["fail"]);
      await keep(`failed-${theme}`, "#msg-title, #msg-detail");
      await drive("setHidden", [], ["hidden"]);
    }
  } finally {
    await shots.close();
  }
});

test("Quick Recall's list, dark and light, its empty and filtered states and a failed paste fit 400 by 480, kept as screenshots", async () => {
  const window = { x: 0, y: 0, width: 400, height: 480 };
  const keep = (name, oneLine) => keepScreenshot(recall, recall.locator(".recall-panel"), `recall-${name}`, { bounds: window, oneLine });
  const rows = [
    entry("1", "Kind regards, Dr Smith", 3, "Word"),
    entry("2", "The patient reports a dry cough for three days with no fever and has been sleeping poorly since Monday.", 42, "Northfield Electronic Health Record"),
    entry("3", "Blood pressure is stable", 90),
    ...Array.from({ length: 7 }, (_, i) => entry(`${i + 4}`, `Follow-up note ${i + 1} for the clinic`, 60 * 24 * (i + 1), i % 2 ? "Outlook" : null)),
  ];
  const show = async (history) => {
    await sim.scriptAnswer("get_transcription_history", history);
    await sim.emitTo("recall", "recall-shown", null);
  };
  for (const theme of ["dark", "light"]) {
    await storeTheme(theme, recall);
    await show(rows);
    await eventually(() => recall.evaluate(() => document.documentElement.dataset.theme), (now) => now === theme);
    await recall.getByText("Follow-up note 7 for the clinic").waitFor();
    await keep(`list-${theme}`, ".recall-preview, .recall-app-name");
  }
  const filter = recall.getByRole("combobox", { name: "Filter transcriptions" });
  await filter.fill("zzz");
  await recall.getByText("No matching transcriptions").waitFor();
  await keep("no-match");
  await filter.fill("cough");
  await sim.scriptError("paste_text_to_app", "The screen is locked. Unlock it and try again.");
  await recall.keyboard.press("Enter");
  await recall.getByRole("alert").filter({ hasText: "The screen is locked." }).waitFor();
  await keep("paste-failed", ".recall-preview, .recall-app-name");
  await show([]);
  await recall.getByText("No transcriptions yet").waitFor();
  await keep("empty");
  chromium.assertNoPolicyViolations();
});

// Every history call refused (a window without its token) showed "No transcriptions yet".
test("Quick Recall whose calls are refused says so instead of showing an empty list", async () => {
  // A context of its own: the other windows' event streams hold the connections this one shares.
  const own = await chromium.context.browser().newContext();
  const refused = await own.newPage();
  try {
    await refused.goto(server.urls.recall.replace(/token=[^&]*/, "token=not-the-window-token"));
    const alerts = await eventually(() => refused.locator("[role=alert]").allTextContents(), (texts) => texts.length > 0);
    assert.deepEqual(alerts, ["Could not load your transcriptions: This window may not call Marrowtindle."]);
    assert.equal(await refused.getByText("No transcriptions yet").count(), 0);
  } finally {
    await own.close();
  }
});
