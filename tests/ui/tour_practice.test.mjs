// The first run's guided tour and practice box in Chromium against the program on the simulated
// platform: card placement, Enter through the eight steps into the practice box, and a hot-key
// take that lands in the box. The take's answers are scripted. Screenshots of the eight cards
// and the box keep their layout checked.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { eventually, keepScreenshot, launchChromium, startPageServer, testCommands } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
let server;
let chromium;
let sim;
let page;

const card = () => page.locator(".tour-card");
const WINDOW = { x: 0, y: 0, width: 800, height: 740 };

before(async () => {
  server = await startPageServer({
    prepare: (data) =>
      fs.writeFileSync(path.join(data, "web-storage.json"), JSON.stringify({ [STORE_KEY]: JSON.stringify({ state: { hasCompletedOnboarding: true }, version: 0 }) })),
  });
  chromium = await launchChromium({ viewport: { width: 800, height: 740 } });
  sim = testCommands(await chromium.open(server.urls.overlay));
  await sim.scriptAnswer("initialize_engine", null);
  page = await chromium.context.newPage();
  await page.goto(server.urls.main);
});

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

describe("the first run", () => {
  test("the tour opens once the engine is ready, its first card below the orb", async () => {
    await page.getByRole("dialog", { name: "Record Button" }).waitFor();
    await card().getByText("Step 1 of 8").waitFor();
    const orb = await page.locator('[data-tour="record-button"]').boundingBox();
    const box = await card().boundingBox();
    assert.ok(Math.abs(box.y - (orb.y + orb.height + 12)) < 1, `card at ${box.y}, orb ends at ${orb.y + orb.height}`);
    assert.ok(Math.abs(box.x + box.width / 2 - (orb.x + orb.width / 2)) < 1);
    assert.equal(await card().getByRole("button", { name: "Back" }).isDisabled(), true);
  });

  test("a centred step sits in the middle of the window, and Enter on the last step opens the practice box", async () => {
    for (let step = 1; step < 7; step++) await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Global Hotkey" }).waitFor();
    assert.match(await card().textContent(), /Press Ctrl Shift Space from any app/);
    const box = await card().boundingBox();
    assert.ok(Math.abs(box.x + box.width / 2 - 400) < 1);
    await page.keyboard.press("ArrowLeft");
    await page.getByRole("dialog", { name: "Import audio file" }).waitFor();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Teach the app" }).getByRole("button", { name: "Done" }).waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Try it here" }).waitFor();
    assert.equal(await card().count(), 0);
    const stored = await page.evaluate((key) => JSON.parse(window.marrowtindle.storage.getItem(key)).state.hasCompletedTour, STORE_KEY);
    assert.equal(stored, true);
    await eventually(() => sim.receivedCalls(), (calls) => calls.some((call) => call.command === "set_practice_box_open" && call.args.open === true));
  });

  test("hot-key takes land in the box, the second after a blank, and closing it restores pasting", async () => {
    const box = page.getByRole("dialog", { name: "Try it here" });
    // The page takes a second stop within 100 ms of the last for a bounced key: a person's next
    // take comes later than that, which an optimised server's quick answers no longer ensure.
    let lastStop = 0;
    const take = async (text, pastedInto = null) => {
      await sim.scriptAnswer("stop_recording_and_transcribe", { text, id: null });
      // The back end does not paste a take that started while the box was open and in front;
      // with another application in front it pastes there.
      await sim.scriptAnswer("system_paste_transcription", pastedInto !== null);
      if (pastedInto !== null) await sim.scriptAnswer("get_last_paste_app", pastedInto);
      await sim.emitTo("main", "global-recording-started", null);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, lastStop + 200 - Date.now())));
      await sim.emitTo("main", "global-toggle-recording", null);
      lastStop = Date.now();
    };
    await take("  Hello from the box. ");
    await eventually(() => box.getByRole("textbox", { name: "Practice text" }).inputValue(), (value) => value === "Hello from the box.");
    await box.getByText("That's it. Use the same keys in any app and the words go where you are typing.").waitFor();
    await take("And a second one.");
    await eventually(() => box.getByRole("textbox", { name: "Practice text" }).inputValue(), (value) => value === "Hello from the box. And a second one.");
    await keepScreenshot(page, box, "practice-box", { bounds: WINDOW });
    const outcomes = (await sim.receivedCalls()).filter((call) => call.command === "overlay_result");
    assert.match(JSON.stringify(outcomes.at(-1).args), /In the practice box/);
    // The box once said "Nothing is pasted anywhere else" while a take went to the application in front.
    await box.getByText("While this window is in front, your words stay in this box and nothing is pasted anywhere else.").waitFor();
    const elsewhere = box.getByText("Your last take was also pasted into Notes, which was in front. Keep this window in front to practise.");
    await take("Went to Notes.", "Notes");
    await elsewhere.waitFor();
    await take("Back in the box.");
    await elsewhere.waitFor({ state: "detached" });
    // Words typed into the box are a draft: Escape asks, and a second Escape goes back to typing.
    const text = box.getByRole("textbox", { name: "Practice text" });
    await text.focus();
    await text.press("End");
    await page.keyboard.type(" Typed by hand.");
    await page.keyboard.press("Escape");
    await box.getByRole("alertdialog", { name: "Unsaved changes" }).getByText("Discard your changes?").waitFor();
    await page.keyboard.press("Escape");
    await box.getByRole("alertdialog", { name: "Unsaved changes" }).waitFor({ state: "detached" });
    await eventually(() => text.evaluate((el) => el === document.activeElement), (focused) => focused);
    assert.equal(await text.inputValue(), "Hello from the box. And a second one. Went to Notes. Back in the box. Typed by hand.");
    await box.getByRole("button", { name: "Done" }).click();
    await box.waitFor({ state: "detached" });
    await eventually(() => sim.receivedCalls(), (calls) => calls.filter((call) => call.command === "set_practice_box_open").at(-1)?.args.open === false);
  });
});

describe("the layout", () => {
  test("each of the eight cards, replayed from Help, lies in the window with its controls apart, kept as screenshots", async () => {
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: {} })));
    await page.getByRole("dialog", { name: "Help" }).getByRole("button", { name: "Tour" }).click();
    // The card takes focus on its Next, and Tab goes round its own buttons, not the dimmed window.
    await card().getByText("Step 1 of 8").waitFor();
    await eventually(() => card().getByRole("button", { name: "Next" }).evaluate((el) => el === document.activeElement), (focused) => focused);
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.ok(await card().evaluate((el) => el.contains(document.activeElement)), `${key} left the tour card`);
    }
    await card().getByRole("button", { name: "Next" }).focus();
    for (let step = 1; step <= 8; step++) {
      await card().getByText(`Step ${step} of 8`).waitFor();
      const box = await card().boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= WINDOW.width && box.y + box.height <= WINDOW.height, `card ${step} at ${JSON.stringify(box)}`);
      await keepScreenshot(page, card(), `tour-step-${step}`, { bounds: WINDOW });
      await page.keyboard.press("Enter");
    }
    await card().waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog", { name: "Try it here" }).count(), 0);
  });
});
