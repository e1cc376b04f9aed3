// The update flow's rules in node, table-driven: check gating, notes cleaning, the progress and
// error texts, and the What's new sections per edition and platform.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let logic, notes;

before(async () => {
  [logic, notes] = await Promise.all(["main/updates/update_logic.ts", "main/updates/release_notes.ts"].map((m) => loadPageModule(m)));
});

const MIN = 60_000;

describe("update checks", () => {
  test("gating: wake after 4 and 5 minutes, focus after 29 and 30, busy defers except idle, no overlap", () => {
    const at = 1_000_000_000;
    const cases = [
      ["wake", 4 * MIN, false, false, "skip"],
      ["wake", 5 * MIN, false, false, "run"],
      ["focus", 29 * MIN, false, false, "skip"],
      ["focus", 30 * MIN, false, false, "run"],
      ["startup", 0, false, false, "run"],
      ["interval", 1, false, false, "run"],
      ["idle", 0, false, false, "run"],
      ["focus", 1, true, false, "defer"],
      ["wake", 10 * MIN, true, false, "defer"],
      ["idle", 10 * MIN, true, false, "skip"],
      ["startup", 0, false, true, "skip"],
      ["idle", 0, true, true, "skip"],
    ];
    for (const [reason, since, busy, inFlight, expected] of cases) {
      assert.equal(logic.checkDecision(reason, { now: at + since, lastCheckAt: at, busy, inFlight }), expected, `${reason} +${since} busy=${busy} inFlight=${inFlight}`);
    }
    assert.equal(logic.checkDecision("focus", { now: at, lastCheckAt: null, busy: false, inFlight: false }), "run", "no check yet");
  });

  test("notes as a list lose marks, bold and a leading title line", () => {
    const cases = [
      ["## What's new\n- **Faster** words\n\n* Fewer clicks", ["Faster words", "Fewer clicks"]],
      ["Whats New in 1.6.95\n- A", ["A"]],
      ["Marrowtindle 1.6.95\n- A", ["A"]],
      ["Marrowtindle is faster\n- A", ["Marrowtindle is faster", "A"]],
      ["What's newer\n- A", ["What's newer", "A"]],
      ["", []],
      [null, []],
    ];
    for (const [text, lines] of cases) assert.deepEqual(logic.notesAsList(text), lines, String(text));
  });

  test("progress, read-only and error texts", () => {
    assert.deepEqual(logic.downloadFigures({ downloaded: 1_572_864, total: 0 }), { text: "1.5 MB", percent: 20 });
    assert.deepEqual(logic.downloadFigures({ downloaded: 50, total: 200 }), { text: "25%", percent: 25 });
    assert.equal(logic.installErrorDisplay("failed: Read-Only File System (os error 30)"), logic.READ_ONLY_TEXT);
    assert.equal(logic.installErrorDisplay("disk full"), "disk full");
    assert.equal(logic.errorBannerText(logic.READ_ONLY_TEXT), logic.READ_ONLY_TEXT);
    assert.equal(logic.errorBannerText("x".repeat(90)), `Update failed: ${"x".repeat(80)}`);
    assert.equal(logic.errorBannerText(null), "Update failed.");
  });
});

describe("What's new", () => {
  test("1.6.94 in the healthcare edition on Windows shows the summary only", () => {
    const sections = notes.visibleSections(notes.findRelease("1.6.94"), "healthcare", "windows");
    assert.deepEqual(sections.map((s) => [s.heading, s.text, s.items.length]), [["Summary", "Live typing puts commas and periods where you said them, even when you pause (General edition).", 0]]);
  });

  test("sections and items follow the edition and platform; the table has its versions", () => {
    const general = notes.visibleSections(notes.findRelease("1.6.94"), "general", "windows");
    assert.deepEqual(general.map((s) => s.items.length), [0, 3]);
    const mac = notes.visibleSections(notes.findRelease("1.6.93"), "general", "mac");
    assert.deepEqual(mac.map((s) => s.heading), ["Summary", "Live dictation", "Mac"]);
    const windows = notes.visibleSections(notes.findRelease("1.6.92"), "legal", "windows");
    assert.deepEqual(windows.map((s) => s.items.length), [0, 6, 1]);
    assert.deepEqual(notes.RELEASES.map((r) => r.version), ["1.6.94", "1.6.93", "1.6.92", "1.6.91", "1.6.90", "1.6.89"]);
    assert.equal(notes.findRelease("9.9.9"), null);
  });
});
