// The small windows' logic in node, table-driven: the overlay's timer, level bars, estimate,
// outcome lines, badge hue and theme; Quick Recall's previews, filter, selection and times.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let overlay, recall;

before(async () => {
  [overlay, recall] = await Promise.all(["overlay/overlay_logic.ts", "recall/recall_logic.ts"].map((m) => loadPageModule(m)));
});

describe("the overlay", () => {
  test("a pause at 0:07 resumes from 0:07", () => {
    const timer = new overlay.TakeTimer();
    timer.start(1000);
    timer.stop(1000 + 7400);
    assert.equal(overlay.clockText(timer.elapsed(20_000)), "0:07");
    timer.resume(18_400);
    assert.equal(overlay.clockText(timer.elapsed(18_400 + 700)), "0:08");
    assert.equal(overlay.clockText(61 * 60_000 + 5000), "61:05");
  });

  test("level bars: 3 px at 0, 26 px from 0.12, non-numbers flat", () => {
    const cases = [[0, 3], [0.12, 26], [0.5, 26], [-1, 3], ["0.3", 3], [0.01, 9.9]];
    for (const [payload, height] of cases) assert.equal(overlay.barHeight(overlay.levelValue(payload)), height, String(payload));
  });

  test("the estimate of a 10 s take", () => {
    const cases = [
      [0, 0.1, "Transcribing 10%"],
      [2100, 0.95, "Transcribing 95%"],
      [2400, 0.95, "Transcribing 95%"],
      [2415, 0.95, "Transcribing 95%"],
      [2416, null, "Finishing up..."],
    ];
    for (const [t, fraction, message] of cases) {
      const view = overlay.estimateAt(10_000, t);
      assert.equal(view.message, message, `at ${t}`);
      if (fraction === null) assert.equal(view.fraction, null);
      else assert.ok(Math.abs(view.fraction - fraction) < 1e-9, `at ${t}`);
    }
    assert.deepEqual(overlay.estimateAt(0, 0), { fraction: null, message: "Transcribing..." });
  });

  test("the outcome table, with the note split", () => {
    const cases = [
      [{ ok: true, note: "Added 2 words: okafor and vasquez" }, { title: "Added 2 words", detail: "Okafor and vasquez", ok: true }],
      [{ ok: false, note: ": leading colon" }, { title: ": leading colon", detail: null, ok: false }],
      [{ ok: true, copied: true, words: 12, app: "Word" }, { title: "Copied", detail: "12 words", ok: true }],
      [{ ok: true, words: 1, app: "  Word " }, { title: "Pasted into Word", detail: "1 word", ok: true }],
      [{ ok: true, words: "x" }, { title: "Pasted", detail: "0 words", ok: true }],
      [{ ok: false, reason: "accessibility" }, { title: "Paste failed. Your text is in Marrowtindle.", detail: "Enable Accessibility for Marrowtindle to auto-paste", ok: false }],
      [{ ok: false, reason: "locked" }, { title: "Paste failed. Your text is in Marrowtindle.", detail: "Open Marrowtindle to copy it", ok: false }],
    ];
    for (const [result, expected] of cases) assert.deepEqual(overlay.outcomeView(result), expected);
  });

  test("target names, the badge hue and the theme from storage", () => {
    assert.deepEqual([null, "   ", 7, " Word "].map(overlay.targetName), [null, null, null, "Word"]);
    assert.equal(overlay.nameHue("Word"), [..."Word"].reduce((h, c) => (h * 31 + c.charCodeAt(0)) >>> 0, 0) % 360);
    const stored = (items) => (key) => (key in items ? items[key] : null);
    const theme = (value) => JSON.stringify({ state: { settings: { theme: value } } });
    const cases = [
      [{}, false, "dark"],
      [{ "tamblewick-storage": theme("light"), "brackenmoor-storage": theme("dark") }, false, "light"],
      [{ "marrowtindle-storage": theme(""), "brackenmoor-storage": theme("system") }, true, "light"],
      [{ "marrowtindle-storage": "{not json", "brackenmoor-storage": theme("light") }, false, "dark"],
      [{ "gorsewander-storage": theme("sepia") }, true, "dark"],
    ];
    for (const [items, prefersLight, expected] of cases) assert.equal(overlay.themeFromStorage(stored(items), prefersLight), expected);
  });
});

describe("Quick Recall", () => {
  test("previews at 60 and 61 characters, word counts", () => {
    assert.equal(recall.previewText("a".repeat(60)), "a".repeat(60));
    assert.equal(recall.previewText(`${"b".repeat(59)} c`), `${"b".repeat(59)}...`);
    assert.deepEqual([1, 2, 0].map(recall.wordCountText), ["1 word", "2 words", "0 words"]);
  });

  test("filter and selection", () => {
    const entries = [{ text: "Kind regards" }, { text: "Blood pressure" }, { text: "kind words" }];
    assert.deepEqual(recall.filterEntries(entries, "  KIND ").map((e) => e.text), ["Kind regards", "kind words"]);
    assert.equal(recall.filterEntries(entries, " ").length, 3);
    assert.deepEqual([[5, 3], [-1, 3], [NaN, 3], [1.7, 3], [2, 0]].map(([i, n]) => recall.clampIndex(i, n)), [2, 0, 0, 1, 0]);
  });

  test("relative times", () => {
    const now = new Date("2026-03-10T12:00:00Z");
    const ago = (ms) => new Date(now.getTime() - ms).toISOString();
    const cases = [
      [ago(59_000), "Just now"],
      [ago(60_000), "1m ago"],
      [ago(59 * 60_000), "59m ago"],
      [ago(23 * 3_600_000), "23h ago"],
      [ago(36 * 3_600_000), "1d ago"],
      [ago(6 * 86_400_000), "6d ago"],
      [ago(8 * 86_400_000), new Date(ago(8 * 86_400_000)).toLocaleDateString()],
      ["never", ""],
    ];
    for (const [at, expected] of cases) assert.equal(recall.recallTime(at, now), expected, at);
  });
});
