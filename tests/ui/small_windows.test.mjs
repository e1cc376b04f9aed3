// The overlay and Quick Recall windows in Chromium against the program on the simulated
// platform. The overlay is driven through the back end's own page calls; Quick Recall reads the
// real history command's scripted answers and pastes through scripted answers or refusals.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { eventually, openBootedMainWindow, waitForEventStream } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const HOSTILE = '<img src=x onerror="window.__owned=1">Evil & Co';

let server;
let chromium;
let page;
let sim;
let overlay;
let recall;

const pill = () => overlay.locator("#pill");
const pastes = async () => (await sim.receivedCalls()).filter((c) => c.command === "paste_text_to_app");
const entry = (id, text, minutesAgo, app = null) => ({ id, text, created_at: new Date(Date.now() - minutesAgo * 60_000).toISOString(), target_app: app });

before(async () => {
  ({ server, chromium, sim, page } = await openBootedMainWindow(STORE_KEY));
  overlay = sim.page;
  await sim.scriptAnswer("get_transcription_history", [entry("1", "Kind regards, Dr Smith", 3, "Word"), entry("2", "Blood pressure is stable", 90)]);
  recall = await chromium.context.newPage();
  await recall.setViewportSize({ width: 400, height: 480 });
  await recall.goto(server.urls.recall);
  await recall.getByText("Kind regards, Dr Smith").waitFor();
  await waitForEventStream(recall, "recall");
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("overlay: a hostile application name shows as plain text, and the theme comes from storage", async () => {
  await page.evaluate((key) => {
    const stored = JSON.parse(window.marrowtindle.storage.getItem(key));
    stored.state.settings = { ...(stored.state.settings ?? {}), theme: "light" };
    window.marrowtindle.storage.setItem(key, JSON.stringify(stored));
  }, STORE_KEY);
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

test("overlay: a drag starts after a 3-pixel move, not after 2, and never from the pause button", async () => {
  await sim.callPage("overlay", "setRecording", ["Word"]);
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
  const filter = recall.getByRole("textbox", { name: "Filter transcriptions" });
  await filter.fill("zzz");
  await recall.getByText("No matching transcriptions").waitFor();
  const defaultPrevented = recall.evaluate(
    () => new Promise((resolve) => window.addEventListener("keydown", (e) => resolve(e.defaultPrevented), { once: true })),
  );
  await recall.keyboard.press("Enter");
  assert.equal(await defaultPrevented, true);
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
