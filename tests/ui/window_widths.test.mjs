// The main window's screens at a wide 1280 by 800 and a narrow 600 by 800, in Chromium against the
// program on the simulated platform: texts that must show whole (the Settings tab names, key
// caps, the Dictionary's search hint and filter), round help buttons, the result orb's ring clear
// of the keys under it, Help search with one clear button and the Stats axis of a quiet day. Each
// screen is kept as a screenshot and its controls checked as the other screenshots are.

import assert from "node:assert/strict";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { assertControlsLaidOut, assertTextsWhole, eventually, openBootedMainWindow, screenshotFolder } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const SIZES = [
  { width: 1280, height: 800 },
  { width: 600, height: 800 },
];

let server;
let endTest;
let chromium;
let sim;
let page;

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
});

afterEach(() => endTest());

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

// Runs `body(size, name)` at each width and gives the window back its test size.
async function atEachWidth(body) {
  try {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await body(size, `${size.width}`);
    }
  } finally {
    await page.setViewportSize({ width: 800, height: 740 });
  }
}

const keep = (file) => page.screenshot({ path: path.join(screenshotFolder(), `${file}.png`), animations: "disabled" });

// The "?" buttons drew as wide ovals and "Voice Commands" ran out of its pill (then was cut).
test("Settings: every tab name shows whole and every help button is a round 18 px button", async () => {
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await dialog.waitFor();
  try {
    await atEachWidth(async (size, width) => {
      for (const name of ["General", "Voice Commands"]) {
        await dialog.getByRole("tab", { name, exact: true }).click();
        await keep(`width-${width}-settings-${name.toLowerCase().replace(/ /g, "-")}`);
        await assertControlsLaidOut(dialog, `Settings ${name} at ${width}`, { bounds: await dialog.boundingBox(), clip: ".mt-settings-panel" });
        await assertTextsWhole(dialog, ".mt-settings-tab-label", `Settings at ${width}`);
      }
      await dialog.getByRole("tab", { name: "General", exact: true }).click();
      const buttons = await dialog.locator(".mt-help-button").evaluateAll((all) =>
        all.map((el) => {
          const box = el.getBoundingClientRect();
          return { width: box.width, height: box.height, radius: getComputedStyle(el).borderTopLeftRadius, fits: el.scrollWidth <= el.clientWidth };
        }),
      );
      assert.ok(buttons.length > 0, "no help buttons");
      for (const button of buttons) {
        assert.ok(Math.abs(button.width - 18) < 0.5 && Math.abs(button.height - 18) < 0.5, `a help button of ${button.width} by ${button.height}`);
        assert.ok(button.radius === "50%" || parseFloat(button.radius) >= 9, `a help button with corners of ${button.radius}`);
        assert.ok(button.fits, "a help button's mark leaves it");
      }
    });
  } finally {
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
  }
});

// Key caps split inside a word ("Ctr" over "l"), Help search drew the browser's clear mark
// beside its own Clear button, and the side list cut long section names.
test("Help: key caps stay on one line, section names show whole, and a search shows one clear button", async () => {
  const sheet = page.getByRole("dialog", { name: "Help" });
  const search = sheet.getByRole("searchbox", { name: "Search help" });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: { guide: "dictation/hotkey-dictation" } })));
  await sheet.waitFor();
  try {
    await atEachWidth(async (size, width) => {
      await sheet.getByRole("article").locator("kbd").first().waitFor();
      await keep(`width-${width}-help-shortcuts`);
      await assertControlsLaidOut(sheet, `Help at ${width}`, { clip: ".help-main" });
      await assertTextsWhole(sheet, "kbd", `Help's key caps at ${width}`);
      // The side list cut "Shortcuts and fie…" and "Documents and …": names may wrap, never be cut.
      const cut = await sheet.locator(".help-section span:nth-child(2)").evaluateAll((names) =>
        names.filter((el) => el.offsetParent !== null && (el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5)).map((el) => el.textContent),
      );
      assert.deepEqual(cut, [], `Help's side list at ${width} cuts section names`);

      await search.fill("shortcut");
      await sheet.getByText(/guides? for "shortcut"/).waitFor();
      await keep(`width-${width}-help-search`);
      assert.equal(await sheet.getByRole("button", { name: "Clear search" }).count(), 1);
      // The field with a text draws the same as a plain text field, which has no clear mark.
      const box = sheet.locator(".help-search input");
      await box.focus();
      const field = await box.screenshot({ animations: "disabled", caret: "hide" });
      await box.evaluate((el) => (el.type = "text"));
      const plain = await box.screenshot({ animations: "disabled", caret: "hide" });
      await box.evaluate((el) => (el.type = "search"));
      assert.ok(field.equals(plain), `Help search at ${width} draws the browser's clear mark`);
      await sheet.getByRole("button", { name: "Clear search" }).click();
      await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: { guide: "dictation/hotkey-dictation" } })));
    });
  } finally {
    await sheet.getByRole("button", { name: "Done" }).click();
    await sheet.waitFor({ state: "detached" });
  }
});

// The idle orb's ring ran over "est. saved vs typing" in the figures above it, at the window's
// first size and at 600 px: its ticks reach 6 px past the inner radius (size / 2 + 20), 7 with
// their round ends, and no text of the header may lie within that circle.
test("Home: the idle orb's ring keeps clear of the figures above it", async () => {
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  await page.locator(".home-figures").waitFor();
  for (const size of [{ width: 800, height: 740 }, ...SIZES]) {
    await page.setViewportSize(size);
    const width = `${size.width}x${size.height}`;
    const covered = await page.evaluate(() => {
      const ring = document.querySelector(".mt-orb-ring").getBoundingClientRect();
      const orb = document.querySelector(".mt-orb").getBoundingClientRect();
      const centre = { x: ring.left + ring.width / 2, y: ring.top + ring.height / 2 };
      const reach = orb.width / 2 + 20 + 7;
      const runs = [];
      const walker = document.createTreeWalker(document.querySelector(".home-header"), NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.textContent.trim() === "") continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const box of range.getClientRects()) {
          const dx = Math.max(box.left - centre.x, 0, centre.x - box.right);
          const dy = Math.max(box.top - centre.y, 0, centre.y - box.bottom);
          const gap = Math.hypot(dx, dy) - reach;
          if (gap < 0) runs.push(`"${node.textContent.trim()}" by ${(-gap).toFixed(1)} px`);
        }
      }
      return runs;
    });
    assert.deepEqual(covered, [], `at ${width} the ring covers header text`);
  }
  await page.setViewportSize({ width: 800, height: 740 });
});

// The result orb's ring ran over the "Ctrl" key cap of the line under it.
test("Home: the result orb's ring keeps clear of the keys in the line under it", async () => {
  await sim.scriptAnswer("start_recording", null);
  await sim.scriptAnswer("stop_recording_and_transcribe", { text: "Kind regards, Dr Smith", id: null });
  await page.getByRole("button", { name: "Tap to record" }).click();
  await page.getByRole("button", { name: "Recording, tap to stop" }).click();
  await page.getByText("Kind regards, Dr Smith", { exact: true }).first().waitFor();
  await atEachWidth(async (size, width) => {
    await keep(`width-${width}-home-result`);
    const clearance = await page.evaluate(() => {
      const ring = document.querySelector(".mt-orb-ring");
      const orb = document.querySelector(".mt-orb").getBoundingClientRect();
      const box = ring.getBoundingClientRect();
      const centre = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      // The result's ticks reach up to 8 px past the inner radius (size / 2 + 20), 9 with their
      // round ends.
      const reach = orb.width / 2 + 20 + 9;
      const caps = [...document.querySelectorAll(".home kbd")].filter((el) => el.offsetParent !== null);
      return caps.map((el) => {
        const cap = el.getBoundingClientRect();
        const dx = Math.max(cap.left - centre.x, 0, centre.x - cap.right);
        const dy = Math.max(cap.top - centre.y, 0, centre.y - cap.bottom);
        return { key: el.textContent, gap: Math.hypot(dx, dy) - reach };
      });
    });
    assert.ok(clearance.length > 0, "no key caps under the orb");
    for (const cap of clearance) assert.ok(cap.gap >= 0, `at ${width} the ring covers "${cap.key}" by ${-cap.gap} px`);
  });
});

// The search box's hint and the filter's chosen entry were cut ("Search terr", "All Categorie").
test("Dictionary: the search box's hint and the filter's entry show whole", async () => {
  const sheet = page.getByRole("dialog", { name: "Personal Dictionary" });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dictionary" } })));
  await sheet.waitFor();
  try {
    await atEachWidth(async (size, width) => {
      await sheet.getByRole("list", { name: "Terms" }).waitFor();
      await keep(`width-${width}-dictionary`);
      await assertControlsLaidOut(sheet, `Dictionary at ${width}`, { bounds: await sheet.boundingBox(), clip: ".mt-pane-list, .mt-review-list" });
      await assertTextsWhole(sheet, ".mt-list-tools input, .mt-list-tools select", `Dictionary at ${width}`);
    });
  } finally {
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
  }
});

// A day of 3 words drew an axis up to 12.5 labelled "0, 3, 5, 8, 10, 13".
test("Stats: a quiet day's axis counts whole words in even steps just above its words", async () => {
  const at = new Date().toISOString();
  await sim.call("save_transcription", {
    record: { id: "quiet-1", text: "three short words", source: "dictation", duration_ms: 1200, audio_length_secs: 2, created_at: at, updated_at: at, is_favorite: false, tags: [], target_app: "" },
  });
  await page.getByRole("button", { name: "Stats", exact: true }).click();
  const stats = page.getByRole("region", { name: "Stats" });
  await stats.getByText("3 words").first().waitFor();
  await atEachWidth(async (size, width) => {
    await keep(`width-${width}-stats-today`);
    await assertControlsLaidOut(stats, `Stats at ${width}`, { bounds: { x: 0, y: 0, ...size } });
    const labels = await stats.locator('text.st-axis[text-anchor=end][x="32"]').allTextContents();
    const values = labels.map(Number);
    assert.ok(values.every(Number.isInteger), `axis labels ${labels}`);
    const steps = new Set(values.slice(1).map((v, i) => v - values[i]));
    assert.equal(steps.size, 1, `uneven axis labels ${labels}`);
    assert.ok(values.at(-1) <= 4, `the axis runs to ${values.at(-1)} for 3 words`);
  });
});

// The Text Shortcuts search hint and filter read "Search sho" and "All Categorie" at 1280 px.
test("Text Shortcuts: the search box's hint and the filter's entry show whole", async () => {
  const sheet = page.getByRole("dialog", { name: "Text Shortcuts" });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "shortcuts" } })));
  await sheet.waitFor();
  try {
    await atEachWidth(async (size, width) => {
      await keep(`width-${width}-text-shortcuts`);
      await assertControlsLaidOut(sheet, `Text Shortcuts at ${width}`, { bounds: await sheet.boundingBox(), clip: ".mt-pane-list, .mt-review-list" });
      await assertTextsWhole(sheet, ".mt-pane-list > .mt-list-tools input, .mt-pane-list > .mt-list-tools select", `Text Shortcuts at ${width}`);
    });
  } finally {
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
  }
});

// At 600 px the Backup folder's path ran under Change.
test("the Backup folder's path keeps clear of its buttons", async () => {
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await dialog.getByRole("tab", { name: "Backup", exact: true }).click();
  try {
    await atEachWidth(async (size, width) => {
      const row = dialog.locator(".mt-settings-row").filter({ hasText: "Backup folder" });
      await row.waitFor();
      await keep(`width-${width}-backup-folder`);
      const overlaps = await row.evaluate((element) => {
        const line = element.querySelector(".mt-settings-row-line");
        const range = document.createRange();
        range.selectNodeContents(line);
        const texts = [...range.getClientRects()];
        return [...element.querySelectorAll("button")].flatMap((button) => {
          const box = button.getBoundingClientRect();
          return texts.some((t) => Math.min(t.right, box.right) - Math.max(t.left, box.left) > 1 && Math.min(t.bottom, box.bottom) - Math.max(t.top, box.top) > 1) ? [button.textContent] : [];
        });
      });
      assert.deepEqual(overlaps, [], `at ${width} the folder's path runs under buttons`);
    });
  } finally {
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
  }
});
