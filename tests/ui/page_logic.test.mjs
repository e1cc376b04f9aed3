// The pages' logic in node, table-driven: the page store, the shared helpers, the settings push,
// the hot-key take controller, the boot sequence, the progress estimate, imports, shortcut
// capture, the orb's frames and the onboarding microphone probe.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

process.env.TZ = "America/New_York";

let store, settings, format, edition, push, take, progress, imports, keys, orb, downloads, languages, system, boot;
let generalStore, generalEdition, otherFormat, onboarding, plugins;

before(async () => {
  [store, settings, format, edition, push, take, progress, imports, keys, orb, downloads, languages, system, boot, onboarding, plugins] =
    await Promise.all(
      [
        "shared/page_store.ts",
        "shared/settings.ts",
        "shared/format.ts",
        "shared/edition.ts",
        "shared/settings_push.ts",
        "shared/take_helpers.ts",
        "shared/take_progress.ts",
        "shared/import_files.ts",
        "shared/shortcut_keys.ts",
        "shared/orb_frames.ts",
        "shared/downloads.ts",
        "shared/languages.ts",
        "shared/system_recording.ts",
        "main/boot.ts",
        "main/onboarding.tsx",
        "bridge/plugin_api.ts",
      ].map((module) => loadPageModule(module)),
    );
  generalStore = await loadPageModule("shared/page_store.ts", { edition: "no-such-edition" });
  generalEdition = await loadPageModule("shared/edition.ts", { edition: "no-such-edition" });
  otherFormat = await loadPageModule("shared/format.ts", { platform: "macos" });
});

function memory(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    map,
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

const KEY = "brackenmoor-storage";
const item = (state, version = 0) => JSON.stringify({ state, version });
const quietly = (fn) => {
  const error = console.error;
  console.error = () => undefined;
  try {
    return fn();
  } finally {
    console.error = error;
  }
};

describe("page store", () => {
  const cases = [
    {
      name: "no item starts from the edition's defaults and writes nothing",
      stored: undefined,
      check: (state, storage) => {
        assert.equal(state.settings.autoPunctuate, false);
        assert.equal(state.settings.removeFillers, false);
        assert.equal(state.hasCompletedOnboarding, false);
        assert.equal(storage.getItem(KEY), null);
      },
    },
    {
      name: "version 1 is ignored",
      stored: item({ settings: { theme: "light" }, hasCompletedOnboarding: true }, 1),
      check: (state) => {
        assert.equal(state.settings.theme, "dark");
        assert.equal(state.hasCompletedOnboarding, false);
      },
    },
    {
      name: "an unreadable item is ignored",
      stored: "{not json",
      check: (state) => assert.equal(state.settings.hotkey, "CommandOrControl+Shift+Space"),
    },
    {
      name: "an unknown field stays and aiPolish goes",
      stored: item({ settings: { futureSwitch: 3, aiPolish: true, aiPolishModel: "x" }, aiPolishOff1685Done: true }),
      check: (state) => {
        assert.equal(state.settings.futureSwitch, 3);
        assert.equal("aiPolish" in state.settings, false);
        assert.equal("aiPolishModel" in state.settings, false);
        assert.equal("aiPolishOff1685Done" in state, false);
      },
    },
    {
      name: "a record without livePreview and learnFromRetyped takes their defaults",
      stored: item({ settings: { theme: "light" }, hasCompletedOnboarding: true }),
      check: (state) => {
        assert.equal(state.settings.livePreview, true);
        assert.equal(state.settings.learnFromRetyped, false);
        assert.equal(state.settings.theme, "light");
        assert.equal(state.hasCompletedOnboarding, true);
      },
    },
    {
      name: "overrides lose language and the retired keys; a missing list is empty",
      stored: item({ appModes: [{ appName: "Word", label: "Word", overrides: { language: "fr", removeFillers: true, aiPolish: 1 } }, { appName: "x" }] }),
      check: (state) => {
        assert.deepEqual(state.appModes[0].overrides, { removeFillers: true });
        assert.deepEqual(state.appModes[1].overrides, {});
      },
    },
    {
      name: "a null mode list becomes empty",
      stored: item({ appModes: null }),
      check: (state) => assert.deepEqual(state.appModes, []),
    },
  ];
  for (const { name, stored, check } of cases) {
    test(name, () => {
      const storage = memory(stored === undefined ? {} : { [KEY]: stored });
      const pageStore = quietly(() => store.createPageStore(storage));
      check(pageStore.getState(), storage);
    });
  }

  test("the next change overwrites an ignored item with version 0 and all five members", () => {
    const storage = memory({ [KEY]: item({ settings: { theme: "light" } }, 1) });
    const pageStore = quietly(() => store.createPageStore(storage));
    pageStore.setDictionary([{ id: "1", term: "a" }]);
    const written = JSON.parse(storage.getItem(KEY));
    assert.equal(written.version, 0);
    assert.deepEqual(Object.keys(written.state), [
      "transcriptionHistory",
      "settings",
      "appModes",
      "hasCompletedOnboarding",
      "hasCompletedTour",
    ]);
    assert.equal(written.state.settings.theme, "dark");
  });

  test("a failing storage keeps the store working in memory", () => {
    const broken = { getItem: () => { throw new Error("away"); }, setItem: () => { throw new Error("full"); }, removeItem() {} };
    const pageStore = store.createPageStore(broken);
    pageStore.updateSettings({ theme: "light" });
    assert.equal(pageStore.getState().settings.theme, "light");
  });

  test("adding a mode with an existing name replaces it and moves it to the end", () => {
    const pageStore = store.createPageStore(memory());
    pageStore.addAppMode({ appName: "Word", label: "A", overrides: {} });
    pageStore.addAppMode({ appName: "Slack", label: "B", overrides: {} });
    pageStore.addAppMode({ appName: "Word", label: "C", overrides: {} });
    assert.deepEqual(pageStore.getState().appModes.map((m) => m.label), ["B", "C"]);
  });

  test("an edition the table lacks runs as general, with punctuation on by default", () => {
    assert.equal(generalEdition.currentEdition.storageKey, "marrowtindle-storage");
    const storage = memory();
    const pageStore = generalStore.createPageStore(storage);
    assert.equal(pageStore.getState().settings.autoPunctuate, true);
    pageStore.setHasCompletedTour(true);
    assert.notEqual(storage.getItem("marrowtindle-storage"), null);
  });
});

describe("settings for a target application", () => {
  const modes = [
    { appName: "Microsoft Word", label: "", overrides: { removeFillers: true } },
    { appName: "WINWORD", label: "", overrides: { autoSave: false } },
    { appName: "winword", label: "", overrides: { speakerCount: 4 } },
    { appName: "!!!", label: "", overrides: { autoCopy: true } },
  ];
  const base = () => ({ removeFillers: false, autoSave: true, speakerCount: 2, autoCopy: false, language: "en" });
  const cases = [
    ["winword.exe", [modes[0]], { removeFillers: true }],
    ["winword.exe", [modes[1]], { autoSave: false }],
    ["Microsoft Word", [modes[2]], {}],
    ["???", [modes[3]], {}],
    ["Slack", [modes[3]], {}],
    [null, [modes[0]], {}],
  ];
  for (const [app, list, changed] of cases) {
    test(`${app} with the mode ${list[0].appName}`, () => {
      assert.deepEqual(settings.effectiveSettings(base(), list, app), { ...base(), ...changed });
    });
  }
  test("a mode's language never reaches a take", () => {
    const list = [{ appName: "Word", label: "", overrides: { language: "fr" } }];
    assert.equal(settings.effectiveSettings(base(), list, "word").language, "en");
  });
  test("speakerCount outside 2..6 or not whole is not given", () => {
    for (const [n, sent] of [[2, 2], [6, 6], [7, null], [1, null], [1.5, null], ["3", null]]) {
      assert.equal(settings.speakerCountArg(n), sent, String(n));
    }
  });
});

describe("shared formatters", () => {
  test("hot-key labels", () => {
    const cases = [
      ["CommandOrControl+Shift+Space", ["Ctrl", "Shift", "Space"], ["⌘", "⇧", "Space"]],
      ["Alt+KeyK", ["Alt", "K"], ["⌥", "K"]],
      ["Control+Digit5", ["Ctrl", "5"], ["⌃", "5"]],
      ["ctrl++", ["Ctrl"], ["⌃"]],
      ["Super+ArrowUp", ["Super", "↑"], ["⌘", "↑"]],
      ["Shift+F13", ["Shift", "F13"], ["⇧", "F13"]],
      [undefined, ["Ctrl", "Shift", "Space"], ["⌘", "⇧", "Space"]],
    ];
    for (const [accelerator, windows, other] of cases) {
      assert.deepEqual(format.hotkeyLabels(accelerator), windows, String(accelerator));
      assert.deepEqual(otherFormat.hotkeyLabels(accelerator), other, String(accelerator));
    }
  });
  test("clock", () => {
    for (const [seconds, text] of [[59.6, "1:00"], [-3, "0:00"], [7, "0:07"], [750, "12:30"], [undefined, "0:00"], [7200, "120:00"]]) {
      assert.equal(format.formatClock(seconds), text, String(seconds));
    }
  });
  test("relative time around local midnight", () => {
    const now = new Date(2026, 2, 10, 1, 0, 0);
    const at = (day, hour, minute = 0) => new Date(2026, 2, day, hour, minute).toISOString();
    const cases = [
      [new Date(2026, 2, 10, 1, 0, 30).toISOString(), "Just now"],
      [new Date(2026, 2, 10, 2).toISOString(), "Just now"],
      [at(10, 0, 20), "40m ago"],
      [at(9, 23, 0), "Yesterday"],
      [at(8, 23, 50), "2d ago"],
      [at(4, 12), "6d ago"],
      ["not a date", ""],
    ];
    for (const [date, text] of cases) assert.equal(format.relativeTime(date, now), text, date);
    assert.equal(format.relativeTime(at(10, 0, 0), new Date(2026, 2, 10, 3, 30)), "3h ago");
    assert.match(format.relativeTime(at(2, 12), now), /Mar/);
  });
  test("source labels and word counts", () => {
    const sources = [[null, "Dictation"], ["", "Dictation"], ["system_hotkey", "Global hotkey"], ["microphone", "Microphone"], ["file:", "Imported file"], ["file:notes.m4a", "notes.m4a"], ["tray", "tray"]];
    for (const [source, label] of sources) assert.equal(format.sourceLabel(source), label);
    for (const [text, n] of [["", 0], ["  one  two\nthree\t", 3], [null, 0]]) assert.equal(format.countWords(text), n);
  });
  test("avatar colours hash case-sensitively", () => {
    assert.notEqual(format.avatarColor("slack"), format.avatarColor("Slack"));
    assert.match(format.avatarColor("a".repeat(500)), /^hsl\(\d+, 48%, 44%\)$/);
  });
  test("error texts and counts", () => {
    assert.equal(format.errorText("plain"), "plain");
    assert.equal(format.errorText(new Error("boom")), "boom");
    assert.equal(format.errorText({ message: "inner" }), "inner");
    assert.equal(format.errorText(42), "42");
    assert.equal(format.countNoun(1, "word"), "1 word");
    assert.equal(format.countNoun(1200, "word"), `${(1200).toLocaleString()} words`);
  });
  test("edition names", () => {
    assert.equal(edition.shortProductName(), "Marrowtindle Healthcare");
    assert.equal(edition.brandName(), "Marrowtindle");
    assert.equal(edition.titleBarSecondLine(), "Healthcare Edition · On Device");
    assert.equal(edition.titleBarSecondLine(edition.editionFor("general")), "100% Private · On Device");
    assert.equal(edition.shortProductName(edition.editionFor("general")), "Marrowtindle");
  });
  test("the language table: auto and 100 codes, eight fixed names", () => {
    const codes = languages.LANGUAGES.map((l) => l.code);
    assert.equal(new Set(["auto", ...codes]).size, 101);
    const fixed = { my: "Burmese", yue: "Cantonese", ht: "Haitian Creole", jw: "Javanese", mi: "Maori", nn: "Nynorsk", fa: "Persian", bo: "Tibetan" };
    for (const [code, name] of Object.entries(fixed)) assert.equal(languages.languageName(code), name);
    const sorted = languages.languagesAtoZ().map((l) => l.name);
    assert.deepEqual(sorted, [...sorted].sort((a, b) => a.localeCompare(b)));
  });
});

describe("take texts", () => {
  test("word lists", () => {
    for (const [words, text] of [[[], ""], [["a"], "a"], [["a", "b"], "a and b"], [["a", "b", "c"], "a, b and c"]]) {
      assert.equal(take.joinWordList(words), text);
    }
  });
  test("start errors hide engine internals only as whole words", () => {
    const hidden = "Recording could not start. Please try again.";
    for (const [error, shown] of [
      ["The engine failed", hidden],
      ["GPU lost", hidden],
      ["No engines here", "No engines here"],
      ["Microphone busy", "Microphone busy"],
    ]) {
      assert.equal(take.startErrorText(error), shown);
    }
    assert.equal(take.takeErrorText("model missing. Your recording was kept as a.wav"), "model missing. Your recording was kept as a.wav");
    assert.equal(take.takeErrorText("model missing", "Paste failed."), "Paste failed.");
  });
  test("kept-recording notice", () => {
    assert.equal(take.keptRecordingNotice("Stop failed. Your recording was kept as x.wav."), "Your recording was kept as x.wav.");
    assert.equal(take.keptRecordingNotice("Stop failed."), null);
  });
});

describe("settings push and tickets", () => {
  test("queued pushes each send the record as it is when they run", async () => {
    const sent = [];
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    let current = { settings: { n: 0 }, appModes: [] };
    const invoke = async (command, args) => {
      if (sent.length === 0) await gate;
      sent.push([command, args.settings.settings.n]);
    };
    const first = push.pushSettings(invoke, () => current);
    const queued = [1, 2, 3].map((n) => {
      current = { settings: { n }, appModes: [] };
      return push.pushSettings(invoke, () => current);
    });
    release();
    await Promise.all([first, ...queued]);
    assert.deepEqual(sent, [["set_backup_settings", 3], ["set_backup_settings", 3], ["set_backup_settings", 3], ["set_backup_settings", 3]]);
  });
  test("a failed push lets the next one run, and pushSettingsThen skips its command", async () => {
    const calls = [];
    let fail = true;
    const invoke = async (command) => {
      calls.push(command);
      if (command === "set_backup_settings" && fail) throw "The database is not open.";
      return "ran";
    };
    const read = () => ({ settings: {}, appModes: [] });
    await assert.rejects(push.pushSettingsThen(invoke, read, "export_backup"), /not open/);
    fail = false;
    assert.equal(await push.pushSettingsThen(invoke, read, "export_backup"), "ran");
    assert.deepEqual(calls, ["set_backup_settings", "set_backup_settings", "export_backup"]);
  });
  test("a later ticket outdates an earlier one", () => {
    const on = push.takeTicket();
    assert.equal(push.isLatestTicket(on), true);
    const off = push.takeTicket();
    assert.equal(push.isLatestTicket(on), false);
    assert.equal(push.isLatestTicket(off), true);
  });
});

describe("progress display", () => {
  const base = (over = {}) => ({
    now: 10_000,
    processing: true,
    progress: 0.02,
    statusText: "Transcribing...",
    lastProgressAt: 10_000,
    takeAudioMs: 10_000,
    decodeStart: 10_000,
    chunkTracker: null,
    speedFactor: 1,
    longDecodeMsPerUnit: null,
    cancelling: false,
    ...over,
  });
  test("a 10 s take follows the expected decode time, then overruns", () => {
    // Expected: 1200 + 0.09 × 10,000 = 2,100 ms.
    const half = progress.progressView(base({ now: 11_050, lastProgressAt: 11_050 }), 0);
    assert.equal(half.determinate, true);
    assert.ok(Math.abs(half.value - (0.1 + 0.85 * 0.5)) < 1e-9);
    const over = progress.progressView(base({ now: 10_000 + 2_500, lastProgressAt: 12_400 }), 0);
    assert.equal(over.overrun, true);
    assert.equal(over.determinate, false);
    assert.equal(over.label, "Finishing up");
  });
  test("chunk easing, all units done, and stalls", () => {
    const tracker = progress.trackChunk(null, { count: 4, done_units: 2, current_units: 1, total_units: 4, floor: 0.1, ceil: 0.9 }, 0);
    const later = progress.trackChunk(tracker, { count: 4, done_units: 2, current_units: 1, total_units: 4, floor: 0.1, ceil: 0.9 }, 1_000);
    assert.equal(later.firstAt, 0);
    const withRate = { ...later, firstAt: 0, latestAt: 1000 };
    // 500 ms per unit; half way through the current unit.
    const mid = progress.progressView(base({ chunkTracker: withRate, now: 1250, lastProgressAt: 1000 }), 0);
    assert.ok(Math.abs(mid.value - (0.1 + 0.8 * (2.5 / 4))) < 1e-9);
    const stalled = progress.progressView(base({ chunkTracker: withRate, now: 1000 + 30_001 }), 0);
    assert.equal(stalled.stalled, true);
    assert.equal(stalled.label, "Still working");
    const done = { firstAt: 0, latestAt: 1000, latest: { count: 4, done_units: 4, current_units: 0, total_units: 4, floor: 0.1, ceil: 0.9 } };
    const easing = progress.progressView(base({ chunkTracker: done, now: 1000 + 2000 }), 0);
    assert.ok(easing.value > 0.9 && easing.value < 0.92);
    assert.equal(progress.progressView(base({ chunkTracker: done, now: 1000 + 59_000 }), 0).stalled, false);
    assert.equal(progress.progressView(base({ chunkTracker: done, now: 1000 + 61_000 }), 0).stalled, true);
    assert.equal(progress.trackChunk(null, { count: 1, done_units: 0, current_units: 1, total_units: 4 }, 0), null);
  });
  test("no progress event for 8 s outside chunk mode is a stall", () => {
    const view = progress.progressView(base({ takeAudioMs: 0, progress: 0.4, now: 20_000, lastProgressAt: 11_000 }), 0);
    assert.equal(view.stalled, true);
  });
  test("the shown value never goes back outside speaker phases", () => {
    const view = progress.progressView(base({ takeAudioMs: 0, progress: 0.3 }), 0.6);
    assert.equal(view.value, 0.6);
    const speakers = progress.progressView(base({ takeAudioMs: 0, progress: 0.3, statusText: "Adding speaker labels" }), 0.6);
    assert.equal(speakers.value, 0.3);
  });
  test("percentages stay 1..99 until the value reaches 1", () => {
    for (const [value, percent] of [[0, 1], [-1, 1], [NaN, 1], [0.001, 1], [0.994, 99], [0.999, 99], [1, 100], [1.4, 100], [0.5, 50]]) {
      assert.equal(progress.percentOf(value), percent, String(value));
    }
  });
  test("learned figures stay within their bounds", () => {
    assert.equal(progress.learnedSpeedFactor(3, 1_000_000, 1000), 3);
    assert.equal(progress.learnedSpeedFactor(0.2, 1, 100_000), 0.2);
    assert.equal(progress.learnedSpeedFactor(1, 1000, 999), null);
    assert.equal(progress.learnedSpeedFactor(1, 0, 5000), null);
    const tracker = (span, total) => ({ firstAt: 0, latestAt: span, latest: { count: 2, done_units: total, current_units: 0, total_units: total } });
    assert.equal(progress.learnedMsPerUnit(null, tracker(1_000_000, 1)), 4000);
    assert.equal(progress.learnedMsPerUnit(null, tracker(1, 100)), 5);
    assert.equal(progress.learnedMsPerUnit(100, tracker(300, 1)), 200);
  });
});

describe("audio-file import", () => {
  test("extensions and refusals", () => {
    const cases = [
      ["C:\\rec\\a.b.MP3", true, null],
      ["/x/voice.wma", true, null],
      ["/x/dict.DSS", false, /^\.dss dictation recorder files/],
      ["/x/dict.ds2", false, /^\.ds2 dictation recorder files/],
      ["/x/folder.v2/noext", false, /^That file type cannot be transcribed/],
      ["/x/notes.txt", false, /^That file type cannot be transcribed/],
      ["/x/trailingdot.", false, /^That file type/],
    ];
    for (const [path, accepted, message] of cases) {
      assert.equal(imports.isAcceptedAudio(path), accepted, path);
      if (message) assert.match(imports.refusalMessage(path), message);
    }
    assert.equal(imports.fileExtension("/x/folder.v2/noext"), null);
    assert.equal(imports.onlyFirstFileNotice(1), null);
    assert.equal(imports.onlyFirstFileNotice(2), "Only the first file was transcribed. Drop the other file one at a time.");
    assert.equal(imports.onlyFirstFileNotice(4), "Only the first file was transcribed. Drop the other 3 files one at a time.");
  });
});

describe("shortcut capture", () => {
  const press = (code, mods = {}) => keys.captureStep({ code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  test("the key map", () => {
    const cases = [
      ["Space", "Space"], ["NumpadEnter", "Enter"], ["Backquote", "`"], ["Backslash", "\\"], ["KeyQ", "Q"],
      ["Digit0", "0"], ["F12", "F12"], ["F13", null], ["Numpad5", null], ["ShiftLeft", null], ["MediaPlayPause", null],
    ];
    for (const [code, name] of cases) assert.equal(keys.captureKeyName(code), name, code);
  });
  test("modifiers in their order, the modifier error, Escape and ignored keys", () => {
    assert.deepEqual(press("Space", { ctrlKey: true, shiftKey: true }), { kind: "apply", shortcut: "Control+Shift+Space" });
    assert.deepEqual(press("KeyK", { altKey: true, metaKey: true, ctrlKey: true, shiftKey: true }), { kind: "apply", shortcut: "Control+Super+Shift+Alt+K" });
    assert.deepEqual(press("KeyK"), { kind: "error", message: keys.MODIFIER_REQUIRED });
    assert.deepEqual(press("ShiftLeft", { shiftKey: true }), { kind: "ignore" });
    assert.deepEqual(press("F13", { ctrlKey: true }), { kind: "ignore" });
    assert.deepEqual(press("Escape", { ctrlKey: true }), { kind: "cancel" });
  });
  test("a refused saved shortcut is tried 10 times, 500 ms apart, then left", async (t) => {
    t.mock.timers.enable({ apis: ["setTimeout"] });
    const attempts = [];
    const invoke = (command, args) => {
      attempts.push([command, args.shortcutStr]);
      return Promise.reject("The recording shortcut needs Ctrl, Alt or Super.");
    };
    const warn = console.warn;
    console.warn = () => undefined;
    try {
      keys.restoreSavedShortcut(invoke, "Shift+K");
      for (let i = 0; i < 12; i++) {
        await new Promise((resolve) => setImmediate(resolve));
        t.mock.timers.tick(500);
      }
    } finally {
      console.warn = warn;
    }
    assert.equal(attempts.length, 10);
    assert.deepEqual(attempts[0], ["change_global_shortcut", "Shift+K"]);
    const none = [];
    keys.restoreSavedShortcut((c) => (none.push(c), Promise.resolve()), "CommandOrControl+Shift+Space");
    assert.deepEqual(none, []);
  });
});

describe("orb frames", () => {
  const frame = (input, motion = { level: 0, progress: 0 }) => {
    const ticks = orb.restingTicks();
    const scale = orb.orbFrame({ level: 0, progress: null, reducedMotion: false, ...input }, motion, ticks);
    return { ticks, scale, motion };
  };
  test("idle highlight sits at the top at t = 0 and travels", () => {
    const { ticks } = frame({ state: "idle", t: 0 });
    assert.equal(ticks[0].colour, "accent");
    assert.ok(Math.abs(ticks[0].length - 6) < 1e-9);
    assert.equal(ticks[36].colour, "idle");
    const quarter = frame({ state: "idle", t: 2.25 }).ticks;
    assert.equal(quarter[18].colour, "accent");
    assert.equal(frame({ state: "idle", t: 2.25, reducedMotion: true }).ticks[0].colour, "accent");
  });
  test("recording reaches full strength at level 1/9 and keeps the floor at 0", () => {
    const motion = { level: 0, progress: 0 };
    let last;
    for (let i = 0; i < 80; i++) last = frame({ state: "recording", t: 1, level: 1 / 9, reducedMotion: true }, motion);
    assert.ok(Math.abs(motion.level - 1) < 1e-6);
    assert.ok(Math.abs(last.scale - 1.035) < 1e-6);
    assert.ok(Math.abs(last.ticks[5].length - (3 + 17 * 0.7)) < 1e-4);
    const floor = frame({ state: "recording", t: 1, level: 0, reducedMotion: true });
    assert.ok(Math.abs(floor.scale - (1 + 0.035 * 0.06)) < 1e-9);
    assert.ok(floor.ticks.every((tick) => tick.colour === "red"));
  });
  test("processing follows a jump by 15 % of the gap and caps at 1", () => {
    const motion = { level: 0, progress: 0.2 };
    frame({ state: "processing", t: 0, progress: 0.9 }, motion);
    assert.ok(Math.abs(motion.progress - (0.2 + 0.7 * 0.15)) < 1e-9);
    const capped = { level: 0, progress: 0.99 };
    frame({ state: "processing", t: 0, progress: 5 }, capped);
    assert.ok(capped.progress <= 1);
    const comet = frame({ state: "processing", t: 0 }).ticks;
    assert.equal(comet[0].colour, "accent");
    assert.equal(comet[36].colour, "idle");
  });
  test("with reduced motion the processing ring holds still, with and without a percentage", () => {
    for (const progress of [null, 0.4]) {
      const at = (t) => frame({ state: "processing", t, progress, reducedMotion: true }, { level: 0, progress: 0.4 }).ticks;
      assert.deepEqual(at(0.7), at(0), `progress ${progress}`);
      assert.notDeepEqual(frame({ state: "processing", t: 0.7, progress }, { level: 0, progress: 0.4 }).ticks, at(0), `progress ${progress} moves without it`);
    }
  });
  test("the result sweep fades to idle after 3 s", () => {
    const sweep = frame({ state: "result", t: 0.45 }).ticks;
    assert.ok(sweep.every((tick) => tick.colour === "accent"));
    const after = frame({ state: "result", t: 3 }).ticks;
    assert.deepEqual(after, frame({ state: "idle", t: 0 }).ticks);
  });
});

describe("downloads and the engine status", () => {
  test("time left, percent and headlines", () => {
    for (const [seconds, text] of [[null, "Calculating time left"], [59, "less than a minute left"], [61, "about 2 min left"]]) {
      assert.equal(downloads.timeLeftText(seconds), text);
    }
    assert.equal(downloads.downloadHeadline({ state: "downloading" }), "Downloading speech engine, Calculating time left");
    assert.equal(downloads.downloadPercent({ state: "downloading", downloaded_bytes: 5 }), null);
    assert.equal(downloads.downloadPercent({ state: "verifying", downloaded_bytes: 5, total_bytes: 10 }), null);
    assert.equal(downloads.downloadPercent({ state: "downloading", downloaded_bytes: 15, total_bytes: 10 }), 100);
    assert.equal(downloads.downloadFootnote({ state: "failed", error: "Disk full." }), "Disk full. Dictation keeps working with the current engine.");
    assert.equal(downloads.downloadHeadline({ state: "done", label: "live typing model" }), "Live typing model ready.");
  });
  test("the background list", () => {
    let list = new Map();
    list = downloads.nextDownloadList(list, { kind: "live-typing", background: false, state: "downloading" });
    assert.equal(list.size, 0);
    list = downloads.nextDownloadList(list, { kind: "live-typing", background: true, state: "downloading", downloaded_bytes: 50, total_bytes: 100, status: "a" });
    list = downloads.nextDownloadList(list, { kind: "live-typing", background: true, state: "downloading", downloaded_bytes: 0, status: "b" });
    assert.equal(list.get("live-typing").downloaded_bytes, 50);
    assert.equal(list.get("live-typing").status, "b");
    list = downloads.nextDownloadList(list, { kind: "live-typing", background: true, state: "cancelled" });
    assert.equal(list.size, 0);
  });
  test("Retry only where trying again can help", () => {
    // A missing download address once offered a Retry that could never succeed.
    const cases = [
      [{ state: "failed", retryable: true }, true],
      [{ state: "failed" }, true],
      [{ state: "failed", retryable: false, error: "No download address is configured for tokens.txt." }, false],
      [{ state: "downloading" }, false],
      [{ state: "done", retryable: true }, false],
    ];
    for (const [payload, retry] of cases) assert.equal(downloads.downloadCanRetry(payload), retry, JSON.stringify(payload));
  });
  test("the setup panel opens for a download, carries on into its load, and tells a resumed one", () => {
    // The load of files already in place once opened the panel at every start, and every
    // download with bytes on disk was called "continuing saved setup progress".
    const loading = { background: false, progress: -1, status: "Loading speech engine...", downloaded_bytes: 0 };
    const connecting = { kind: "speech-engine", background: false, state: "downloading", progress: -1, downloaded_bytes: 0 };
    const fetching = { ...connecting, progress: 0.5, downloaded_bytes: 5, total_bytes: 10 };
    const resuming = { ...connecting, downloaded_bytes: 4 };
    const fresh = (payload) => ({ ...payload, resumed: false });
    const cases = [
      [null, loading, null],
      [null, connecting, fresh(connecting)],
      [fresh(connecting), fetching, fresh(fetching)],
      [fresh(fetching), loading, fresh(loading)],
      [null, resuming, { ...resuming, resumed: true }],
      [{ ...resuming, resumed: true }, fetching, { ...fetching, resumed: true }],
      [null, { ...fetching, background: true }, null],
      [fresh(fetching), { ...fetching, background: true }, fresh(fetching)],
      [fresh(fetching), { kind: "speech-engine", background: false, state: "cancelled" }, null],
    ];
    for (const [current, payload, next] of cases) assert.deepEqual(downloads.nextSetupDownload(current, payload), next, JSON.stringify([current, payload]));
  });
  test("engine status lines", () => {
    const cases = [
      [{ ready: false }, "Starting the speech engine..."],
      [{ ready: true, uses_gpu: true, gpu_name: "RTX", model: "base" }, "Using your graphics card (RTX)."],
      [
        { ready: true, uses_gpu: true, gpu_name: "llvmpipe (LLVM 15.0.6, 256 bits)", gpu_driver: "Mesa 22.3.6", model: "base" },
        "Using your graphics card (llvmpipe (LLVM 15.0.6, 256 bits), driver Mesa 22.3.6).",
      ],
      [{ ready: true, uses_gpu: true, gpu_driver: "545.29.06", model: "base" }, "Using your graphics card (driver 545.29.06)."],
      [{ ready: true, force_cpu: true, gpu_too_slow: true, model: "large-v3-turbo" }, "Using your processor, high accuracy engine."],
      [{ ready: true, gpu_too_slow: true, model: "base" }, "Using your processor (graphics card was too slow on this PC)."],
      [
        { ready: true, model: "base", upgrade_target: "gpu", upgrade_state: "downloading", upgrade_downloaded_bytes: 1, upgrade_total_bytes: 4 },
        "Using your processor. Downloading the high accuracy engine for your graphics card 25%. Dictation keeps working while it downloads.",
      ],
      [
        { ready: true, model: "base", upgrade_state: "failed" },
        "Using your processor. The high accuracy engine for your processor could not be set up, so the standard engine stays on.",
      ],
    ];
    for (const [status, line] of cases) assert.equal(downloads.engineStatusLine(status), line);
  });
});

// A scripted back end for the controller and the boot: answers per command, a log of calls.
function scriptedBackend(answers = {}) {
  const calls = [];
  const handlers = new Map();
  const invoke = async (command, args) => {
    calls.push([command, args]);
    const answer = answers[command];
    if (typeof answer === "function") return answer(args);
    if (answer instanceof Error) throw answer.message;
    return answer ?? null;
  };
  const listen = async (event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  };
  const emit = (event, payload = null) => handlers.get(event)?.({ payload });
  return { calls, invoke, listen, emit, names: () => calls.map(([c]) => c) };
}

function controller(answers, settingsOver = {}, now = () => 1_000_000) {
  const backend = scriptedBackend({
    "plugin:window|is_visible": true,
    "plugin:window|is_minimized": false,
    "plugin:window|is_focused": true,
    ...answers,
  });
  const storage = memory();
  const pageStore = store.createPageStore(storage);
  pageStore.updateSettings(settingsOver);
  const recording = new system.SystemRecording({
    invoke: backend.invoke,
    listen: backend.listen,
    plugins: plugins.createPluginApi(backend.invoke, backend.listen),
    store: pageStore,
    storage,
    now,
  });
  recording.start();
  return { backend, recording, pageStore, storage };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// On Linux the pages sent the user to Explorer, OneDrive, "this PC" and the menu bar.
test("a build for the Linux desktop names its places in that desktop's words, the others keep theirs", async () => {
  const linux = await loadPageModule("shared/desktop_words.ts", { desktop: "linux" });
  const windows = await loadPageModule("shared/desktop_words.ts");
  assert.deepEqual(linux.DESKTOP_WORDS, { computer: "computer", showFolder: "Show in Files", runsIn: "the tray", syncedFolder: "a synced cloud folder" });
  assert.deepEqual(windows.DESKTOP_WORDS, { computer: "PC", showFolder: "Show in Explorer", runsIn: "the menu bar", syncedFolder: "OneDrive" });
  const linuxDownloads = await loadPageModule("shared/downloads.ts", { desktop: "linux" });
  assert.equal(linuxDownloads.engineStatusLine({ ready: true, gpu_too_slow: true, model: "base" }), "Using your processor (graphics card was too slow on this computer).");
});

describe("hot-key take controller", () => {
  test("two toggles 50 ms apart run one stop", async () => {
    let clock = 1_000_000;
    const { backend, recording } = controller({ stop_recording_and_transcribe: { text: "hello", id: "r1" }, system_paste_transcription: true }, {}, () => clock);
    await settle();
    backend.emit("global-recording-started");
    const first = recording.toggle();
    clock += 50;
    const second = recording.toggle();
    await Promise.all([first, second]);
    assert.equal(backend.names().filter((n) => n === "stop_recording_and_transcribe").length, 1);
    assert.equal(recording.getState().lastTranscriptionSeq, 1);
  });

  test("a missed start still stops and delivers with the target's settings", async () => {
    const { backend, recording, pageStore } = controller(
      {
        get_take_paste_app: "WINWORD",
        get_last_paste_app: "Word",
        stop_recording_and_transcribe: { text: " two words ", id: "r2", spelled_words: ["Xa", "Yb"] },
        system_paste_transcription: true,
        add_spelled_words_to_dictionary: [{ id: "1", term: "Xa" }, { id: "2", term: "Yb" }],
      },
      { spellAddToDictionary: true, speakerCount: 7 },
    );
    pageStore.addAppMode({ appName: "Microsoft Word", label: "", overrides: { removeFillers: true } });
    await recording.toggle();
    const stop = backend.calls.find(([c]) => c === "stop_recording_and_transcribe")[1];
    assert.equal(stop.removeFillers, true);
    assert.equal(stop.autoPunctuate, false);
    assert.equal(stop.speakerCount, null);
    const paste = backend.calls.find(([c]) => c === "system_paste_transcription")[1];
    assert.deepEqual(paste, { text: "two words", recordId: "r2", alreadyInApp: null, autoPaste: true, autoCopy: false });
    const overlay = backend.calls.find(([c]) => c === "overlay_result")[1];
    assert.deepEqual(overlay, { success: true, words: 2, targetApp: "Word", reason: null, copied: false, note: "Pasted into Word: added Xa and Yb to your dictionary" });
    assert.deepEqual(pageStore.getState().dictionary.map((t) => t.term), ["Xa", "Yb"]);
    assert.equal(recording.getState().lastTranscription, "two words");
  });

  test("a toggle with a route set goes to the route", async () => {
    const { backend, recording } = controller({});
    let routed = 0;
    recording.setToggleRoute(() => routed++);
    await recording.toggle();
    assert.equal(routed, 1);
    assert.equal(backend.names().includes("stop_recording_and_transcribe"), false);
  });

  test("an empty result hides the overlay, counts, and notifies nothing", async () => {
    const { backend, recording } = controller({ stop_recording_and_transcribe: { text: "  " } });
    await recording.toggle();
    assert.equal(recording.getState().lastTranscriptionSeq, 1);
    assert.ok(backend.names().includes("hide_overlay"));
    assert.equal(backend.names().some((n) => n.startsWith("plugin:notification")), false);
  });

  test("a failed undo shows its error as the overlay note", async () => {
    const { backend, recording } = controller({
      stop_recording_and_transcribe: { text: "scratch that", scratch_command: true },
      scratch_last_dictation: new Error("Undo is not safe here."),
    });
    await recording.toggle();
    const overlay = backend.calls.find(([c]) => c === "overlay_result")[1];
    assert.equal(overlay.success, false);
    assert.equal(overlay.note, "Undo is not safe here.");
    assert.equal(recording.getState().isSystemProcessing, false);
  });

  test("a practice-box take reports it without a dictionary note", async () => {
    const { backend, recording } = controller(
      {
        stop_recording_and_transcribe: { text: "hi", spelled_words: ["Zz"] },
        system_paste_transcription: false,
        add_spelled_words_to_dictionary: [{ id: "1", term: "Zz" }],
      },
      { spellAddToDictionary: true },
    );
    recording.setPracticeBoxOpen(true);
    await recording.toggle();
    const overlay = backend.calls.find(([c]) => c === "overlay_result")[1];
    assert.equal(overlay.note, "In the practice box");
    assert.equal(overlay.copied, false);
  });

  test("a delivery failure keeps the raw error and tells the overlay why", async () => {
    const { backend, recording } = controller({
      stop_recording_and_transcribe: { text: "hi there" },
      system_paste_transcription: new Error("The engine of paste refused (1002)"),
    });
    await recording.toggle();
    assert.equal(recording.getState().error, "The engine of paste refused (1002)");
    const overlay = backend.calls.find(([c]) => c === "overlay_result")[1];
    assert.deepEqual(overlay, { success: false, words: 2, targetApp: null, reason: "accessibility" });
    assert.equal(recording.getState().lastTranscriptionSeq, 1);
  });

  test("a start error is filtered for the notification only when it names the engine", async () => {
    const { backend, recording } = controller({ "plugin:window|is_focused": false, "plugin:notification|is_permission_granted": true });
    await settle();
    backend.emit("global-recording-error", "The engine could not start");
    await settle();
    await settle();
    assert.equal(recording.getState().error, "Recording could not start. Please try again.");
    const notified = backend.calls.find(([c]) => c === "plugin:notification|notify");
    assert.deepEqual(notified[1], { title: "Marrowtindle Healthcare", body: "Recording could not start. Please try again." });
  });
});

describe("boot sequence", () => {
  const run = async (answers) => {
    const backend = scriptedBackend(answers);
    const events = [];
    const info = console.info;
    const error = console.error;
    console.info = () => undefined;
    console.error = () => undefined;
    try {
      const ready = await boot.runBoot(backend.invoke, edition.currentEdition, () => ({ ...settings.BASE_SETTINGS, audioDevice: "" }), {
        engineReady: () => events.push("ready"),
        missingMicrophone: (device) => events.push(`missing ${device}`),
      });
      await settle();
      return { ready, backend, events };
    } finally {
      console.info = info;
      console.error = error;
    }
  };
  test("the order of the calls, and no device name for the default microphone", async () => {
    const { ready, backend, events } = await run({ seed_preloaded_snippets: 2, get_audio_input_status: { missing_device: "USB Mic" } });
    assert.equal(ready, true);
    assert.deepEqual(backend.names(), [
      "ensure_backend_ready",
      "initialize_engine",
      "get_take_state",
      "get_audio_input_status",
      "toggle_global_expander",
      "ensure_preloaded_dictionary",
      "ensure_preloaded_dictionary",
      "seed_preloaded_snippets",
      "seed_preloaded_snippets",
      "refresh_global_expander",
    ]);
    assert.deepEqual(backend.calls[1][1], { edition: "healthcare", language: "en" });
    const seeds = backend.calls.filter(([c]) => c === "seed_preloaded_snippets").map(([, a]) => a);
    assert.deepEqual(seeds.map((a) => a.setName), ["general", "healthcare"]);
    assert.ok(seeds[1].snippets.every((s) => typeof s.spoken_name === "string" && s.spoken_name !== ""));
    assert.ok(seeds[0].snippets.every((s) => !("spoken_name" in s)));
    assert.deepEqual(events, ["ready", "missing USB Mic"]);
  });
  test("an engine failure is not ready; seeding and dictionary failures are", async () => {
    assert.equal((await run({ initialize_engine: new Error("no model") })).ready, false);
    const tolerant = await run({ ensure_preloaded_dictionary: new Error("locked"), seed_preloaded_snippets: new Error("locked") });
    assert.equal(tolerant.ready, true);
    assert.equal(tolerant.backend.names().includes("refresh_global_expander"), false);
  });
});

describe("onboarding microphone probe", () => {
  const devices = async () => [{ name: "Mic" }];
  test("a listen that never answers ends the check", async () => {
    const check = await onboarding.checkMicrophone(devices, () => new Promise(() => {}), 20);
    assert.equal(check.confirmed, false);
    assert.match(check.message, /^The microphone did not answer in time\./);
  });
  test("the other answers come from the program's own capture", async () => {
    const heard = async () => ({ device: "Mic", peak: 0.4, heard: true });
    const cases = [
      [async () => [], heard, false, false, /^No microphone was found/],
      [async () => { throw "x"; }, heard, false, false, /^Could not check the microphone/],
      [devices, heard, true, false, /^$/],
      [devices, async () => ({ device: "Mic", peak: 0, heard: false }), true, true, /^No sound reached the microphone/],
      [devices, async () => { throw "Could not open the stream"; }, false, false, /^The microphone could not be opened \(Could not open the stream\)/],
    ];
    for (const [list, listen, confirmed, quiet, message] of cases) {
      const check = await onboarding.checkMicrophone(list, listen, 1000);
      assert.equal(check.confirmed, confirmed, String(message));
      assert.equal(check.quiet, quiet, String(message));
      assert.match(check.message, message);
    }
  });
});
