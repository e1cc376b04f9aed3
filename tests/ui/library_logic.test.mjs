// The Library's logic in node: the five exports as golden files, the subtitle cue timing, the
// filter, the file names, the marked search words and the learn notice texts.

import assert from "node:assert/strict";
import fs from "node:fs";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let library, text, notice, search;

before(async () => {
  [library, text, notice, search] = await Promise.all([
    loadPageModule("main/library/library_export.ts"),
    loadPageModule("main/library/library_text.ts"),
    loadPageModule("main/learn_notice.ts"),
    loadPageModule("main/library/library_search.ts"),
  ]);
});

const words = (n, word = "word") => Array.from({ length: n }, (_, i) => `${word}${i + 1}`).join(" ");
const record = (id, fields) => ({
  id,
  text: "",
  source: "dictation",
  duration_ms: 0,
  audio_length_secs: 0,
  created_at: "2026-11-13T09:15:00Z",
  updated_at: "2026-11-13T09:15:00Z",
  is_favorite: false,
  tags: [],
  target_app: "",
  ...fields,
});
// Newest first, as the history answers.
const RECORDS = [
  record("c", { text: words(25, "short"), created_at: "2026-11-13T09:15:00Z", target_app: "Outlook", is_favorite: true }),
  record("b", { text: "", created_at: "2026-11-13T09:10:00Z", audio_length_secs: 65 }),
  record("a", { text: words(60, "long"), created_at: "2026-11-13T09:00:00Z", audio_length_secs: 12, duration_ms: 1400, source: "file:interview.wav" }),
];
const CLOCK = { localDateTime: (at) => at.toISOString(), now: new Date("2026-11-13T10:00:00Z") };
const golden = (name) => fs.readFileSync(new URL(`./golden/${name}`, import.meta.url), "utf8");

describe("the Library exports", () => {
  test("each format matches its golden file", () => {
    for (const format of ["txt", "md", "json", "srt", "vtt"]) {
      assert.equal(library.exportContent(format, RECORDS, CLOCK), golden(`library_export.${format}`), format);
    }
  });

  test("cues: 25 words without audio give one 10 s cue, 60 words over 12 s give 50 and 10, an empty text adds nothing", () => {
    const cues = library.subtitleCues(RECORDS);
    assert.deepEqual(
      cues.map((cue) => [cue.text.split(" ").length, cue.start, cue.end]),
      [
        [25, 0, 10],
        [50, 10, 20],
        [10, 20, 22],
      ],
    );
    assert.deepEqual(library.subtitleCues([record("x", { text: " \n " })]), []);
  });

  test("the file name carries the local date and time, and the extension is added once", () => {
    assert.equal(library.exportFileName("md", new Date(2026, 10, 13, 9, 5)), "marrowtindle_library_2026-11-13_0905.md");
    const cases = [
      ["/home/a/notes", "md", "/home/a/notes.md"],
      ["/home/a/notes.MD", "md", "/home/a/notes.MD"],
      ["/home/a/notes.txt", "srt", "/home/a/notes.txt.srt"],
    ];
    for (const [chosen, format, path] of cases) assert.equal(library.withExtension(chosen, format), path);
    assert.equal(library.exportedToast(1, "a.txt"), "Exported 1 dictation to a.txt");
    assert.equal(library.exportedToast(2, "a.txt"), "Exported 2 dictations to a.txt");
  });

  test("the view's filter: starred only, and the trimmed query in any letter case", () => {
    const ids = (filter) => RECORDS.filter(library.recordFilter(filter)).map((r) => r.id);
    assert.deepEqual(ids({ query: "", starredOnly: false }), ["c", "b", "a"]);
    assert.deepEqual(ids({ query: "  LONG6 ", starredOnly: false }), ["a"]);
    assert.deepEqual(ids({ query: "", starredOnly: true }), ["c"]);
    assert.deepEqual(ids({ query: "long", starredOnly: true }), []);
  });
});

describe("the Library's text", () => {
  test("marks every occurrence of each query word, ignoring case, with the words taken literally", () => {
    const marked = (t, q) => text.markedParts(t, q).map((p) => (p.marked ? `[${p.text}]` : p.text)).join("");
    assert.equal(marked("Cat and cat, a CATalog.", "cat"), "[Cat] and [cat], a [CAT]alog.");
    assert.equal(marked("Dose 1.5 mg (oral) twice", " (oral)  1.5 "), "Dose [1.5] mg [(oral)] twice");
    assert.equal(marked("nothing here", "   "), "nothing here");
  });

  test("a preview starts 30 characters before a match that lies more than 40 in", () => {
    const long = `${"x".repeat(41)}needle`;
    assert.equal(text.previewStart(long, "NEEDLE"), 11);
    assert.equal(text.previewStart(`${"x".repeat(40)}needle`, "needle"), 0);
    assert.equal(text.previewStart(long, ""), 0);
  });
});

describe("the search before the full list is in", () => {
  test("the query reaches the full-text index as one quoted phrase ending in a word start", () => {
    const cases = [
      ["needle", '"needle"*'],
      ["  needle st ", '"needle st"*'],
      ['say "hi" NOT', '"say ""hi"" NOT"*'],
      ["a OR b*", '"a OR b*"*'],
    ];
    for (const [query, phrase] of cases) assert.equal(search.searchPhrase(query), phrase);
  });

  test("the records held and those found pass the view's filter once each, newest first, up to the limit", () => {
    const at = (minute) => `2026-11-13T09:${String(minute).padStart(2, "0")}:00Z`;
    const shown = [record("s3", { text: "Needle stick", created_at: at(30) }), record("s2", { text: "routine", created_at: at(20) })];
    const recent = [record("s3", { text: "Needle stick", created_at: at(30) })];
    // The index also finds word starts the page's filter refuses ("needles" holds "needle", "kneed" does not).
    const found = [record("f1", { text: "two needles", created_at: at(40) }), record("f0", { text: "kneed", created_at: at(5) }), record("f2", { text: "needle", created_at: at(10) })];
    const passes = library.recordFilter({ query: "needle", starredOnly: false });
    const ids = (records) => records.map((r) => r.id);
    assert.deepEqual(ids(search.interimMatches([shown, recent, found], passes, 50)), ["f1", "s3", "f2"]);
    assert.deepEqual(ids(search.interimMatches([shown, recent, found], passes, 2)), ["f1", "s3"]);
    assert.deepEqual(ids(search.interimMatches([shown, recent], library.recordFilter({ query: "", starredOnly: true }), 50)), []);
  });
});

describe("the learn notice", () => {
  test("names the outcome and the targets", () => {
    const t = (target, state, count = 1, threshold = 3) => ({ target, state, count, threshold });
    const cases = [
      [{ targets: [], saveFailed: true }, "Could not save the edit to the Library"],
      [{ targets: [t("a")], saveFailed: false, learnFailed: true }, "Saved, but the app could not learn from this edit"],
      [{ targets: [], saveFailed: false }, "Saved"],
      [{ targets: [t("Kubernetes", "learned")], saveFailed: false }, "Kubernetes: learned"],
      [{ targets: [t("Zoe", "removed")], saveFailed: false }, "Zoe: noted, but you deleted it from the dictionary"],
      [{ targets: [t("metoprolol", "pending", 2, 3)], saveFailed: false }, "metoprolol: noted, 2 of 3"],
      [{ targets: [{ target: "x", count: 1, threshold: 2 }], saveFailed: false }, "x: noted, 1 of 2"],
      [{ targets: [t("a", "learned"), t("b", "pending", 1, 2)], saveFailed: false }, "2 corrections noted: a learned, b 1 of 2"],
      [{ targets: [t("a", "removed"), t("b", "learned"), t("c"), t("d")], saveFailed: false }, "4 corrections noted: a not used, b learned, and 2 more"],
    ];
    for (const [shown, line] of cases) assert.equal(notice.learnNoticeText(shown), line);
    assert.deepEqual(notice.learnTargets({ targets: [{ target: "a" }, { nope: 1 }, null] }), [{ target: "a" }]);
    assert.deepEqual(notice.learnTargets(null), []);
  });
});
