// The editors' page logic in node, table-driven: step summaries and the voice-command import
// reader, the word-list import review's counting and sentences, built-in term ids, the
// Personal Dictionary's filter, misrecognitions and learning texts, and the Text Shortcuts
// window's spoken names, macro preview and import file; the team packs and document terms
// window's sentences, file name and candidate filter; the Dragon wizard's lines and report.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let steps, review, dictionary, shortcuts, packs, dragon;

before(async () => {
  [steps, review, dictionary, shortcuts, packs, dragon] = await Promise.all(
    ["shared/voice_command_steps.ts", "shared/import_review_logic.ts", "shared/dictionary_logic.ts", "shared/shortcut_logic.ts", "shared/pack_logic.ts", "shared/dragon_logic.ts"].map((m) => loadPageModule(m)),
  );
});

const KEYS = [
  { id: "return", label: "Enter" },
  { id: "tab", label: "Tab" },
];

describe("describeSteps", () => {
  const cases = [
    ["two lines with an empty line between", [{ type: "text", text: "Kind regards,  \n\n  Dr Smith" }], 'Insert "Kind regards, / Dr Smith"'],
    [
      "return twice, a wait and a shortcut",
      [
        { type: "key", key: "return", times: 2 },
        { type: "wait", ms: 500 },
        { type: "shortcut", trigger: "/sig" },
      ],
      "Press Enter 2 times, then wait 0.5 s, then insert shortcut /sig",
    ],
    ["an unknown key shows its id, once", [{ type: "key", key: "f13", times: 1 }], "Press f13"],
    ["a long text is cut at 47 and marked", [{ type: "text", text: "x".repeat(49) }], `Insert "${"x".repeat(47)}..."`],
    ["a 48-character text stays whole", [{ type: "text", text: "y".repeat(48) }], `Insert "${"y".repeat(48)}"`],
    ["whole seconds without zeros", [{ type: "wait", ms: 3000 }, { type: "text", text: "a" }], 'Wait 3 s, then insert "a"'],
  ];
  for (const [name, given, expected] of cases) {
    test(name, () => assert.equal(steps.describeSteps(given, KEYS), expected));
  }
});

describe("voice-command editor helpers", () => {
  test("wait choices keep a stored wait they do not hold as the first entry", () => {
    assert.deepEqual(steps.waitChoicesFor(500), [250, 500, 1000, 1500, 2000, 3000]);
    assert.deepEqual(steps.waitChoicesFor(40), [40, 250, 500, 1000, 1500, 2000, 3000]);
    assert.deepEqual(
      steps.WAIT_CHOICES_MS.map(steps.waitChoiceLabel),
      ["0.25 seconds", "0.5 seconds", "1 second", "1.5 seconds", "2 seconds", "3 seconds"],
    );
  });

  test("the phrase in the help line", () => {
    assert.equal(steps.phraseForHelp("  sign   off "), "sign off");
    assert.equal(steps.phraseForHelp("   "), "<phrase>");
  });

  test("moving steps", () => {
    assert.deepEqual(steps.moveStep(["a", "b", "c"], 2, 1), ["a", "c", "b"]);
    assert.deepEqual(steps.moveStep(["a", "b"], 0, -1), ["a", "b"]);
  });

  test("banners", () => {
    assert.equal(steps.exportedText(1), "Exported 1 voice command.");
    assert.equal(steps.importedText(1200, 0, true), "Added 1,200 voice commands.");
    assert.equal(
      steps.importedText(1, 2, true),
      "Added 1 voice command, skipped 2 whose phrase is already used or whose steps need a text shortcut this PC does not have.",
    );
  });

  test("the export file", () => {
    const command = { id: "x", phrase: "sign off", steps: [{ type: "text", text: "Bye" }], enabled: false, created_at: "t", updated_at: "u" };
    const text = steps.voiceCommandsExport([command]);
    assert.deepEqual(JSON.parse(text), { marrowTindleVoiceCommands: 1, commands: [{ phrase: "sign off", steps: command.steps, enabled: false }] });
    assert.match(text, /^\{\n  "marrowTindleVoiceCommands": 1,/);
    assert.equal(steps.utcDateStamp(new Date(Date.UTC(2026, 0, 2, 23, 30))), "2026-01-02");
  });
});

describe("the voice-command import reader", () => {
  const entries = [{ phrase: "a" }, { junk: true }];
  const cases = [
    ["a bare array", JSON.stringify(entries), entries],
    ["an export object", JSON.stringify({ marrowTindleVoiceCommands: 1, commands: entries }), entries],
    ["an object without the marker", JSON.stringify({ commands: [] }), []],
    ["commands that are an object", '{"commands": {}}', null],
    ["a shortcuts export", JSON.stringify({ snippets: [] }), null],
    ["text that is not JSON", "phrase,steps", null],
    ["a bare number", "3", null],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => {
      if (expected === null) assert.throws(() => steps.readVoiceCommandsFile(text), { message: "The file is not a voice commands export." });
      else assert.deepEqual(steps.readVoiceCommandsFile(text), expected);
    });
  }
});

describe("import-review counting", () => {
  const counts = { new: 1200, existing: 40, duplicate: 7, deleted: 5 };
  const plain = { restoreDeleted: false, keepsFileSettings: false };
  const listed = (mode, entries) => ({ mode, listed: new Map(entries) });

  const cases = [
    ["three new rows unticked", counts, listed("except", [[1, "new"], [2, "new"], [3, "new"]]), plain, 1197],
    ["a listed deleted row does not count while restoring is off", counts, listed("except", [[1, "deleted"]]), plain, 1200],
    ["restoring adds the deleted rows", counts, listed("except", [[1, "deleted"]]), { ...plain, restoreDeleted: true }, 1204],
    ["the file's own settings import existing rows", counts, listed("except", []), { ...plain, keepsFileSettings: true }, 1240],
    ["only: the listed importable rows", counts, listed("only", [[1, "new"], [2, "duplicate"], [3, "existing"]]), plain, 1],
    ["never below 0", { new: 1, existing: 0, duplicate: 0, deleted: 0 }, listed("except", [[1, "new"], [2, "new"]]), plain, 0],
  ];
  for (const [name, given, selection, rules, expected] of cases) {
    test(name, () => assert.equal(review.importCount(given, selection, rules), expected));
  }

  test("the button reads the count with digit grouping", () => {
    assert.equal(review.importButtonText(false, true, 1197), "Import 1,197 terms");
    assert.equal(review.importButtonText(false, true, 1), "Import 1 term");
    assert.equal(review.importButtonText(false, true, 0), "Nothing to import");
    assert.equal(review.importButtonText(false, false, 5), "Counting...");
    assert.equal(review.importButtonText(true, true, 5), "Importing...");
  });

  test("ticks and selection buttons", () => {
    const row = { id: 4, status: "new" };
    const except = review.emptySelection();
    assert.equal(review.isTicked(row, except, plain), true);
    assert.equal(review.offersSelectNone(except), true);
    const unticked = review.toggleRow(except, row);
    assert.equal(review.isTicked(row, unticked, plain), false);
    assert.equal(review.offersSelectNone(unticked), false);
    assert.equal(review.isTicked({ id: 5, status: "duplicate" }, except, plain), false);
    assert.equal(review.isTicked(row, review.toggleRow(unticked, row), plain), true);
  });

  test("the recognition-context warning", () => {
    const preview = { keeps_file_settings: false, prompt_terms_now: 55, context_limit: 60 };
    assert.match(review.contextWarning(preview, true, 10), /^Only 60 of your terms fit in the recognition context/);
    assert.equal(review.contextWarning(preview, true, 5), null);
    assert.equal(review.contextWarning(preview, false, 10), null);
    assert.equal(review.contextWarning({ ...preview, keeps_file_settings: true }, true, 10), null);
  });
});

describe("import-review sentences", () => {
  const none = { added: 0, merged: 0, already: 0, duplicates: 0, deleted_skipped: 0, restored: 0, unticked: 0, sets_created: [] };
  const cases = [
    ["one term into a set", { ...none, added: 1 }, ["a.txt", "Cardiology", false, 0], "Added 1 term from a.txt to Cardiology."],
    [
      "new sets, restored, merged, already and left out",
      { ...none, added: 1500, merged: 1, already: 3, restored: 2, unticked: 4, deleted_skipped: 1, duplicates: 1, sets_created: ["A", "B"] },
      ["w.csv", null, false, 2],
      "Added 1,500 terms from w.csv. New sets A, B are switched on. Restored 2 terms you had deleted. 1 existing term gained new spellings. " +
        "Left as they are: 3 already in your dictionary. Not added: 4 unticked, 1 deleted earlier, 1 repeated line, 2 skipped lines.",
    ],
    [
      "the program's own export",
      { ...none, added: 2, sets_created: ["X"] },
      ["export.json", null, true, 0],
      "Added 2 terms from export.json. New set X is switched on. Any new sets from the export start switched off.",
    ],
  ];
  for (const [name, result, [file, set, keeps, skipped], expected] of cases) {
    test(name, () => assert.equal(review.importSummary(result, file, set, keeps, skipped), expected));
  }

  test("the capped and deleted notes", () => {
    assert.equal(review.cappedNote(1, 20), "1 misrecognition over the limit of 20 per term was left out.");
    assert.equal(review.cappedNote(3, 20), "3 misrecognitions over the limit of 20 per term were left out.");
    assert.match(review.deletedBanner(1), /^1 term in this file is a built-in or learned term you deleted earlier\./);
    assert.match(review.deletedBanner(2), /^2 terms in this file are built-in or learned terms/);
  });
});

test("built-in term ids are lower-case hexadecimal only", () => {
  const cases = [
    ["healthcare-0123456789abcdef", true],
    ["legal-ffffffffffffffff", true],
    ["healthcare-0123456789ABCDEF", false],
    ["general-0123456789abcdef", false],
    ["finance-0123456789abcde", false],
    ["insurance-0123456789abcdef0", false],
    ["3f2a9c1e-uuid", false],
  ];
  for (const [id, expected] of cases) assert.equal(review.isEditionTermId(id), expected, id);
});

describe("the Personal Dictionary", () => {
  const original = (text, count, extra = {}) => ({ id: text, original: text, count, safe_alone: true, applies: false, ...extra });
  const target = (fields) => ({ target: "Merrell", state: "pending", count: 2, threshold: 3, by_total: true, originals: [original("mirrel", 2)], ...fields });

  const explanations = [
    ["removed", target({ state: "removed" }), "You deleted Merrell from the dictionary, so these corrections are not used. Forget it to start over."],
    [
      "all-caps, learning",
      target({ target: "nasa", by_total: false, originals: [original("NASA", 2)] }),
      "Learning, 2 of 3. After 3 corrections, the all-cap form changes to nasa in new dictations without adding a dictionary term.",
    ],
    [
      "all-caps, learned",
      target({ target: "nasa", state: "learned", originals: [original("NASA", 3)] }),
      "Learned. New dictations change the all-cap form to nasa. This fix stays in Learning from your edits and does not add a dictionary term.",
    ],
    ["by total, learning", target({}), "Learning, 2 of 3. After 3 corrections, however it was misheard, Merrell joins your dictionary."],
    [
      "by total, learned",
      target({ state: "learned", count: 1 }),
      "Learned. You corrected it 1 time, so it is in your dictionary and new dictations spell it this way.",
    ],
    [
      "an ordinary word, learning",
      target({ target: "there", by_total: false, originals: [original("their", 1)] }),
      "Learning, 2 of 3. there is an ordinary word, so the same fix must be made 3 times.",
    ],
    [
      "an ordinary word, learned",
      target({ target: "there", by_total: false, state: "learned", originals: [original("their", 3)] }),
      "Learned for the forms you fixed 3 times. there is an ordinary word, so each form needs its own 3 fixes.",
    ],
  ];
  for (const [name, given, expected] of explanations) {
    test(`learning explanation: ${name}`, () => assert.equal(dictionary.learningExplanation(given), expected));
  }

  test("pills, lines and the status of each heard form", () => {
    const removed = target({ state: "removed" });
    assert.equal(dictionary.targetPill(removed), "Not used");
    assert.equal(dictionary.originalStatus(removed, removed.originals[0]), "Not used");
    assert.equal(dictionary.targetPill(target({})), "2 of 3");
    assert.equal(dictionary.targetLine(target({})), "2 corrections, heard as mirrel");
    assert.equal(dictionary.targetLine(target({ by_total: false, count: 1 })), "fixed once, heard as mirrel");
    const learned = target({ state: "learned", originals: [original("the rel", 1, { safe_alone: false })] });
    assert.equal(dictionary.originalStatus(learned, learned.originals[0]), "1 of 3, ordinary words");
    assert.match(dictionary.everydayFormsNote(learned), /^Forms made of everyday words, such as the rel, are corrected only after you fix that same form 3 times/);
    assert.equal(dictionary.everydayFormsNote(target({})), null);
  });

  test("misrecognitions among stray commas become exactly the words typed", () => {
    assert.deepEqual(dictionary.splitMisrecognitions(" , mirrel ,, ,  the rel , "), ["mirrel", "the rel"]);
    assert.deepEqual(dictionary.splitMisrecognitions(""), []);
  });

  test("the filter: categories with medical as healthcare, sets, and the search over misrecognitions", () => {
    const terms = [
      { id: "1", term: "Apixaban", category: "medical", alternatives: ["a pick saban"] },
      { id: "2", term: "Beta", category: "healthcare", vocab_set: "Clinic" },
      { id: "3", term: "Gamma", category: "names", vocab_set: "Clinic" },
    ];
    const ids = (filter, search = "") => dictionary.findTerms(terms, filter, search, { from: 0, size: Infinity }).shown.map((t) => t.id);
    assert.deepEqual(ids("healthcare"), ["1", "2"]);
    assert.deepEqual(ids("set:Clinic"), ["2", "3"]);
    assert.deepEqual(ids("all", "  PICK "), ["1"]);
    assert.deepEqual(ids("all"), ["1", "2", "3"]);
    assert.equal(dictionary.categoryLabel("medical", dictionary.dictionaryCategories()), "Medical");
    assert.equal(dictionary.categoryLabel("custom", dictionary.dictionaryCategories()), "custom");
  });

  // The window the list draws: from a place, the last page, or around a term (kept when the
  // term is already drawn), among all terms and among a search's matches.
  test("the drawn window of the matches", () => {
    const terms = ["a", "b", "c", "d", "e"].map((id) => ({ id, term: `${id}${"bde".includes(id) ? "x" : ""}`, category: "general" }));
    const cases = [
      ["", { from: 0, size: 2 }, 0, ["a", "b"]],
      ["", dictionary.LAST_TERMS, 0, ["a", "b", "c", "d", "e"]],
      ["", { ...dictionary.LAST_TERMS, size: 2 }, 3, ["d", "e"]],
      ["", { from: 0, size: 2, around: "d" }, 2, ["c", "d"]],
      ["", { from: 2, size: 2, around: "c" }, 2, ["c", "d"]],
      ["", { from: 0, size: 2, around: "e" }, 3, ["d", "e"]],
      ["", { from: 1, size: 2, around: "gone" }, 1, ["b", "c"]],
      ["x", { from: 0, size: 2, around: "e" }, 1, ["d", "e"]],
      ["x", { from: 0, size: 2, around: "c" }, 0, ["b", "d"]],
    ];
    for (const [search, window, from, ids] of cases) {
      const found = dictionary.findTerms(terms, "all", search, window);
      assert.deepEqual({ from: found.from, ids: found.shown.map((t) => t.id) }, { from, ids }, `"${search}" ${JSON.stringify(window)}`);
    }
  });

  // The search reads texts prepared once per list; every step must give what a plain reading of
  // the rule gives, in store order: a text found in a term, in a misrecognition or in both, in
  // several misrecognitions of one term, across a line break, under another filter, and in a
  // replaced list.
  test("searches answer as a plain reading of each term would", () => {
    const terms = [
      { id: "1", term: "Cardiology", category: "medical", alternatives: ["car dee ology"] },
      { id: "2", term: "Apixaban", category: "healthcare", alternatives: ["a pick saban", "APIX"] },
      { id: "3", term: "cardio", category: "general", vocab_set: "Clinic" },
      { id: "4", term: "Scar", category: "names", vocab_set: "Clinic" },
      { id: "5", term: "Ärzte", category: "general", alternatives: [] },
      { id: "6", term: "Bicarb", category: "healthcare" },
      { id: "7", term: "two\nlines", category: "general", alternatives: ["card\nio"] },
    ];
    const plain = (list, filter, search) => {
      const needle = search.trim().toLowerCase();
      return list
        .filter((t) => filter === "all" || (filter.startsWith("set:") ? (t.vocab_set ?? "") === filter.slice(4) : (t.category === "medical" ? "healthcare" : t.category ?? "general") === filter))
        .filter((t) => t.term.toLowerCase().includes(needle) || (t.alternatives ?? []).some((a) => a.toLowerCase().includes(needle)))
        .map((t) => t.id);
    };
    const steps = [
      ["all", "a"], ["all", "c"], ["all", "ca"], ["all", "car"], ["all", "card"], ["all", "car"], ["all", "ar"], ["all", "r"],
      ["all", " CAR "], ["all", "scar"], ["all", "dee"], ["all", "car dee"], ["all", "pick"], ["all", "apix"],
      ["healthcare", "car"], ["healthcare", "c"], ["healthcare", ""], ["set:Clinic", "car"], ["set:Clinic", "ca"],
      ["all", "ä"], ["all", "ÄR"], ["all", "o\nl"], ["all", "d\ni"], ["all", "zzz"], ["all", ""], ["all", "car"],
    ];
    const found = (list, filter, search, limit) => {
      const { count, shown } = dictionary.findTerms(list, filter, search, { from: 0, size: limit });
      return { count, shown: shown.map((t) => t.id) };
    };
    const expected = (list, filter, search, limit) => {
      const ids = plain(list, filter, search);
      return { count: ids.length, shown: ids.slice(0, limit) };
    };
    for (const [filter, search] of steps) {
      for (const limit of [Infinity, 2]) {
        assert.deepEqual(found(terms, filter, search, limit), expected(terms, filter, search, limit), `${filter} "${search}" limit ${limit}`);
      }
    }
    const grown = [...terms, { id: "8", term: "Carbamazepine", category: "healthcare" }];
    dictionary.prepareTermSearch(grown);
    assert.deepEqual(found(grown, "all", "car", 300), expected(grown, "all", "car", 300));
    assert.deepEqual(found(terms, "all", "car", 300), expected(terms, "all", "car", 300));
  });
});

describe("text shortcuts", () => {
  test("spoken names: normal form and cleaning", () => {
    const cases = [
      ["insert insert Normal Exam", "Normal Exam", "normal exam"],
      ["  Insert:  sign   off ", "sign off", "sign off"],
      ["inserted text", "inserted text", "inserted text"],
      ["insert", "", ""],
      ["...", "", ""],
    ];
    for (const [typed, cleaned, normal] of cases) {
      assert.equal(shortcuts.cleanSpokenName(typed), cleaned, typed);
      assert.equal(shortcuts.spokenNameNormalForm(typed), normal, typed);
    }
    assert.equal(shortcuts.spokenNameNormalForm("Sign-Off!"), shortcuts.spokenNameNormalForm("sign off"));
  });

  test("checks, the reversed test and the Use suggestion", () => {
    assert.equal(shortcuts.triggerMessage("sign off"), shortcuts.TRIGGER_MESSAGE);
    assert.equal(shortcuts.triggerMessage(" /so "), null);
    assert.equal(shortcuts.spokenNameMessage("/so"), shortcuts.SPOKEN_NAME_MESSAGE);
    assert.equal(shortcuts.spokenNameMessage('"quoted" name'), null);
    assert.equal(shortcuts.spokenNameMessage(""), null);
    assert.equal(shortcuts.looksReversed("sign off", "/so"), true);
    assert.equal(shortcuts.looksReversed("/so", "sign off"), false);
    assert.equal(shortcuts.looksReversed("12 34", "/so"), false);
    assert.equal(shortcuts.looksReversed("sign off", "/so x"), false);
    assert.equal(shortcuts.spokenNameSuggestion("...normal"), "normal");
    assert.equal(shortcuts.spokenNameSuggestion("/-"), null);
  });

  test("the macro preview on a fixed clock", () => {
    const at = new Date(2026, 1, 15, 14, 30);
    assert.equal(
      shortcuts.previewExpansion("Seen {patient_name} on %date% (%shortdate%, %day%) at %time%; %datetime%. %clipboard%", at),
      "Seen ___ on February 15, 2026 (02/15/2026, Sunday) at 2:30 PM; February 15, 2026 at 2:30 PM. [clipboard]",
    );
  });

  test("the import file: entry defaults and the dropped count", () => {
    const { entries, dropped } = shortcuts.readShortcutsFile(
      JSON.stringify([{ trigger: "/a", expansion: "A" }, { trigger: "/b", expansion: "B", category: "", case_sensitive: false, enabled: false, spoken_name: "bee" }, { trigger: 3 }, "x", null]),
    );
    assert.deepEqual(entries, [
      { trigger: "/a", expansion: "A", category: "general", case_sensitive: true, enabled: true, spoken_name: "" },
      { trigger: "/b", expansion: "B", category: "general", case_sensitive: false, enabled: false, spoken_name: "bee" },
    ]);
    assert.equal(dropped, 3);
    for (const text of ['{"snippets": []}', "not json"]) {
      assert.throws(() => shortcuts.readShortcutsFile(text), { message: "The file is not a shortcuts export." });
    }
  });

  test("the import banner's parts", () => {
    const result = {
      added: 1,
      duplicates: 2,
      invalid: 5,
      spoken_names_dropped: 1,
      rejected: ["/a", "/b", "/c", "/d"].map((trigger) => ({ trigger, reason: "bad" })),
    };
    assert.equal(
      shortcuts.shortcutImportBanner(result, 1),
      "Added 1 shortcut, skipped 2 shortcuts whose trigger already exists, ignored 2 incomplete entries, " +
        "did not import 4 shortcuts that could not work: /a (bad); /b (bad); /c (bad), and 1 more, " +
        "added 1 shortcut without its spoken name because another shortcut already uses it.",
    );
    assert.equal(shortcuts.shortcutImportBanner({ added: 0, duplicates: 0, invalid: 0, spoken_names_dropped: 0, rejected: [] }, 0), "Added 0 shortcuts.");
  });

  test("categories offered: general, email, the edition's own and those in use", () => {
    assert.deepEqual(shortcuts.offeredCategories(["legal"]), ["general", "email", "medical", "legal"]);
  });
});

describe("team packs and document terms", () => {
  test("default pack file names", () => {
    const cases = [
      ["Riverside Family Practice", "Riverside_Family_Practice.mtpack"],
      ["  !!?? ", "pack.mtpack"],
      ["Dr. O'Neil & Co  v2", "Dr._ONeil_Co_v2.mtpack"],
      ["Ünïcode-team_1", "ncode-team_1.mtpack"],
    ];
    for (const [name, expected] of cases) assert.equal(packs.packFileName(name), expected, name);
  });

  test("import sentences", () => {
    const base = { pack_id: "p", sets: [], terms_added: 0, shortcuts_added: 0, replaced: false, clash_total: 0, invalid: 0, commands_skipped: 0 };
    const cases = [
      [{ ...base, terms_added: 1, shortcuts_added: 2 }, true, "Imported Team: 1 term, 2 shortcuts."],
      [
        { ...base, sets: ["A", "B"], terms_added: 1200, shortcuts_added: 1, clash_total: 3, replaced: true },
        false,
        "Imported Team: 1,200 terms in 2 sets, 1 shortcut, skipped 3 clashes. The earlier copy of this pack was replaced. The sets are off until you switch them on.",
      ],
      [{ ...base, sets: ["A"], terms_added: 5, clash_total: 1 }, true, "Imported Team: 5 terms in 1 set, 0 shortcuts, skipped 1 clash."],
    ];
    for (const [result, switchOn, expected] of cases) assert.equal(packs.packImportSentence("Team", result, switchOn), expected);
  });

  test("save, removal and checks before saving", () => {
    assert.equal(packs.packSavedSentence("Team", { terms: 3, sets: 1, shortcuts: 0 }), "Saved Team: 3 terms in 1 set and 0 shortcuts. Share the file with your team; they open it with Import pack.");
    assert.equal(packs.packRemovedSentence("Team", { terms: 1, shortcuts: 2, sets: 1 }), "Removed Team: 1 term, 2 shortcuts and 1 set.");
    assert.equal(packs.packRemoveLabel({ term_count: 1, shortcut_count: 4 }), "Remove 1 term and 4 shortcuts");
    assert.equal(packs.packSaveProblem("  ", 1, false, 0), "Give the pack a name.");
    assert.equal(packs.packSaveProblem("Team", 0, false, 0), "Choose at least one set or shortcut.");
    assert.equal(packs.packSaveProblem("Team", 0, true, 0), null);
  });

  test("the preview: editions, samples, skipped lines and whether it can import", () => {
    assert.deepEqual(["", "legal", "marine"].map(packs.editionChip), ["Any edition", "Legal edition", "marine edition"]);
    assert.equal(packs.packDate("2026-03-05T12:00:00Z"), "Mar 5, 2026");
    assert.equal(packs.packDate("yesterday"), "");
    assert.equal(packs.setSampleLine({ term_count: 42, sample: ["a", "b"] }), "a, b, and 40 more");
    assert.equal(packs.setSampleLine({ term_count: 2, sample: ["a", "b"] }), "a, b");
    const preview = { terms_added: 0, shortcuts: [], clash_total: 302, clashes: new Array(300).fill({ kind: "term", item: "x", reason: "y" }), invalid: 1, commands_skipped: 2 };
    assert.deepEqual(packs.skippedTailLines(preview), ["and 2 more", "1 entry empty, too long or not valid", "2 voice commands this version cannot import"]);
    assert.equal(packs.canImportPreview(preview), false);
    assert.equal(packs.canImportPreview({ ...preview, shortcuts: [{}] }), true);
  });

  test("scan progress", () => {
    const cases = [
      [{ done: 0, total: 0, file: "", page: 0, pages: 0, ocr: false }, { label: "Finding files", percent: null, file: "", page: null }],
      [{ done: 1, total: 4, file: "a.pdf", page: 1, pages: 4, ocr: true }, { label: "2 of 4", percent: 31.25, file: "a.pdf", page: "Page 2 of 4, reading the scan" }],
      [{ done: 4, total: 4, file: "b.png", page: 0, pages: 0, ocr: true }, { label: "4 of 4", percent: 100, file: "b.png", page: "Picture, reading the scan" }],
      [{ done: 0, total: 2, file: "c.txt", page: 0, pages: 0, ocr: false }, { label: "1 of 2", percent: 0, file: "c.txt", page: null }],
    ];
    for (const [progress, expected] of cases) assert.deepEqual(packs.scanProgressView(progress), expected);
  });

  test("candidates hidden by the target set and the result line", () => {
    const candidate = (term, extra = {}) => ({ term, kind: "name", count: 2, files: 1, snippets: [], always_on: false, in_sets: [], ocr: false, ...extra });
    const result = {
      candidates: [candidate("Okafor", { in_sets: ["Clinic"] }), candidate("HIPAA", { always_on: true }), candidate("Vasquez")],
      files_read: 3,
      skipped: [],
      words: 1,
      capped: null,
      cancelled: true,
      ocr_pages: 2,
    };
    const inClinic = packs.visibleCandidates(result, "clinic");
    assert.deepEqual([inClinic.visible.map((c) => c.term), inClinic.hidden], [["Vasquez"], 2]);
    assert.equal(packs.scanResultLine(result, 1, 2, "clinic"), "Read 3 files (1 word, 2 scanned pages). 1 candidate, 2 already in your dictionary or in clinic. Stopped early.");
    const elsewhere = packs.visibleCandidates(result, "Other");
    assert.deepEqual(elsewhere.visible.map((c) => c.term), ["Okafor", "Vasquez"]);
    assert.equal(packs.scanResultLine({ ...result, cancelled: false, ocr_pages: 0, capped: "Only the first 500 files were read." }, 2, 0, ""), "Read 3 files (1 word). 2 candidates. Only the first 500 files were read.");
  });

  test("skipped files, candidate counts, marked snippets, paths and added terms", () => {
    const skipped = Array.from({ length: 7 }, (_, i) => ({ file: `f${i}.doc`, reason: "Not A Readable File" }));
    assert.equal(packs.skippedFilesLine(skipped.slice(0, 1)), "Skipped: f0.doc (not a readable file).");
    assert.match(packs.skippedFilesLine(skipped), /f4\.doc \(not a readable file\), and 2 more\.$/);
    assert.equal(packs.candidateCountLine({ kind: "case", count: 1, files: 1 }), "Case name, 1 time");
    assert.equal(packs.candidateCountLine({ kind: "word", count: 9, files: 3 }), "Uncommon word, 9 times in 3 files");
    assert.deepEqual(packs.markedSnippet("seen by dr okafor today", "Okafor"), ["seen by dr ", "okafor", " today"]);
    assert.deepEqual(packs.markedSnippet("nothing here", "Okafor"), ["nothing here", "", ""]);
    assert.deepEqual(packs.addPaths(["/a", "/b"], ["/b", "/c", "/c"]), ["/a", "/b", "/c"]);
    assert.equal(packs.shownPaths(["1", "2", "3", "4", "5", "6", "7", "8"]).more, "and 2 more");
    assert.equal(packs.termsAddedSentence("Clinic", { added: 2, merged: 1, unchanged: 1, invalid: 0 }), "Added 3 terms to Clinic. 1 term were already in it.");
    assert.equal(packs.scanTypesLine(["txt", "md"]), "Letters, briefs, notes or reports, including scans and photos of them: .txt, .md. Up to 500 files, 25 MB each. PDF files cannot be read on this computer.");
  });
});

describe("the Dragon switch wizard", () => {
  const item = (id, name, extra = {}) => ({
    id,
    name,
    status: "ready",
    target: "text_shortcut",
    type_label: "Auto-text",
    reason: null,
    warnings: [],
    default_selected: true,
    review_first: false,
    enabled: true,
    scope: { kind: "global" },
    shortcut: { trigger: `/${name.toLowerCase()}`, spoken_name: name.toLowerCase(), expansion: "Kind   regards,\n  Dr Smith " },
    ...extra,
  });

  test("scope, step and item lines", () => {
    const scopes = [
      [{ kind: "window", window_title: "Progress note" }, 'Only in the window "Progress note"'],
      [{ kind: "window" }, "Only in one window"],
      [{ kind: "application", application_name: "Word", application: "winword" }, "Only in Word"],
      [{ kind: "application", application: "winword" }, "Only in winword"],
      [{ kind: "application" }, "Only in one program"],
      [{ kind: "global" }, null],
    ];
    for (const [scope, expected] of scopes) assert.equal(dragon.scopeLine(item(1, "a", { scope })), expected);
    assert.equal(dragon.itemLine(item(1, "Signoff")), 'Say "insert signoff" or type /signoff. Kind regards, Dr Smith');
    const command = item(2, "Next", {
      target: "voice_command",
      shortcut: null,
      command: { phrase: "next field", steps: [{ type: "key", key: "tab", times: 2 }, { type: "wait", ms: 250 }, { type: "text", text: " done  now " }, { type: "key", key: "return", times: 1 }] },
    });
    assert.equal(dragon.itemLine(command), 'Say "next field". [tab x2] [wait 0.25 s] done now [return]');
    const flagged = item(3, "x", { scope: { kind: "window" }, review_first: true, enabled: false, warnings: ["Switched off in Dragon", "Dragon limited this", "Uses the clipboard."] });
    assert.equal(dragon.flagsLine(flagged), "Only in one window. Check first. Switched off in Dragon. Uses the clipboard.");
  });

  test("the ticked line, the import button and the outcome sentences", () => {
    const items = [item(1, "a"), item(2, "b", { scope: { kind: "window" }, default_selected: false }), item(3, "c", { scope: { kind: "application" }, default_selected: false })];
    const review = { items: [...items, item(4, "d", { target: "voice_command" }), item(5, "e", { status: "duplicate" })] };
    const groups = dragon.groupItems(review);
    const ticked = dragon.initiallyTicked(review);
    assert.deepEqual([...ticked].sort(), [1, 4]);
    assert.equal(dragon.tickedLine(items.slice(0, 2), ticked), "1 of 2 ticked. 1 item is limited to one program or window in Dragon and would run everywhere here, so it starts unticked.");
    assert.match(dragon.tickedLine(items, ticked), /2 items are limited .* so they start unticked\.$/);
    assert.equal(dragon.importButtonText(groups, ticked, false, false), "Import 1 text shortcut and 1 voice command");
    assert.equal(dragon.importButtonText(groups, ticked, false, true), "Import selected");
    assert.equal(dragon.importButtonText(groups, new Set(), false, false), "Finish without importing");
    assert.equal(dragon.firstReviewTab(dragon.groupItems({ items: [] }), true), "words");
    assert.equal(dragon.appliedSentence({ added_shortcuts: 2, added_commands: 1, skipped: [{}] }), "Added 2 text shortcuts and 1 voice command. 1 item was skipped because something changed since the review.");
    assert.deepEqual(dragon.visibleRowRange(840, 400, 84, 5000), { first: 6, count: 13 });
    assert.deepEqual(dragon.visibleRowRange(0, 400, 84, 3), { first: 0, count: 3 });
  });

  test("the report of what did not come across", () => {
    const review = {
      items: [
        item(1, "Sign off"),
        item(2, "Old note", { status: "duplicate", reason: "You have this shortcut already." }),
        item(3, "Mouse grid", { status: "not_imported", target: null, type_label: "Macro Recorder", reason: "Recorded mouse movements cannot come across." }),
        item(4, "Chart", { target: "voice_command", warnings: ["Only in one window in Dragon."] }),
        item(5, "Intro"),
      ],
    };
    const vocabulary = { skipped: [{ line: 3, text: "", reason: "Empty line" }, { line: 9, text: "x\\", reason: "No written form" }], skipped_total: 4 };
    const { text, count } = dragon.notBroughtAcross({
      commands: { name: "MyCommands.xml", review },
      vocabulary: { name: "words.txt", review: vocabulary },
      applied: { skipped: [{ item_id: 3, name: "Mouse grid", reason: "again" }, { item_id: 5, name: "Intro", reason: "It changed since the review." }] },
      ticked: new Set([1, 5]),
      done: true,
    });
    assert.equal(
      text,
      [
        "Not brought across from Dragon",
        "",
        "Commands file: MyCommands.xml",
        "- Old note (Auto-text, already here): You have this shortcut already.",
        "- Mouse grid (Macro Recorder): Recorded mouse movements cannot come across.",
        "- Intro: It changed since the review.",
        "",
        "Left unticked on the review:",
        "- Chart: Only in one window in Dragon.",
        "",
        "Vocabulary file: words.txt",
        "- Line 3 (empty): Empty line",
        "- Line 9 x\\: No written form",
        "- and 2 more lines",
      ].join("\n"),
    );
    assert.equal(count, 3 + 1 + 4);
    const clean = dragon.notBroughtAcross({ commands: null, vocabulary: null, applied: null, ticked: new Set(), done: true });
    assert.deepEqual(clean, { text: "Not brought across from Dragon\n\nEverything in the files came across or was left by choice.", count: 0 });
  });
});
