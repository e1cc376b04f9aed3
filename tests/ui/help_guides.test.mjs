// The guide files themselves: each passes its checks for every edition and agrees with the
// catalogue, carries 5 to 16 keywords, states the fixed tables and numbers in its guide, names
// only labels that exist, and the healthcare build keeps nothing of the legal edition.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";

import { CATALOGUE } from "./help_catalogue.mjs";
import { loadPageModule } from "./page_modules.mjs";

const uiDir = process.env.MT_UI_DIR ?? path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../ui");
const repoDir = path.resolve(uiDir, "..");
const helpDir = path.join(uiDir, "src", "help");
const EDITIONS = ["general", "legal", "healthcare", "finance", "insurance"];

function listFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? listFiles(full) : [full];
  });
}

const files = listFiles(helpDir)
  .sort()
  .map((full) => ["src/" + path.relative(path.join(uiDir, "src"), full).split(path.sep).join("/"), fs.readFileSync(full, "utf8")]);

let file, library;
const built = new Map();

before(async () => {
  [file, library] = await Promise.all(["main/help/guide_file.ts", "main/help/guide_library.ts"].map((m) => loadPageModule(m)));
  for (const [key, text] of files) built.set(key.slice("src/help/".length, -".md".length), file.buildGuide(key, text, "all").guide);
});

const guideNamed = (title) => [...built.values()].find((guide) => guide?.title === title);

describe("every guide file", () => {
  test("passes its checks for each edition", () => {
    for (const edition of EDITIONS) {
      const problems = files.flatMap(([key, text]) => file.buildGuide(key, text, edition).problems.map((message) => `${key} (${edition}): ${message}`));
      assert.deepEqual(problems, []);
    }
  });

  test("agrees with its catalogue row", () => {
    const rows = new Map(CATALOGUE.map((row) => [row[0], row]));
    assert.equal(rows.size, 112);
    for (const [id, guide] of built) {
      const row = rows.get(id);
      assert.ok(row, `${id} is not in the catalogue`);
      const [, title, editions, platforms, order, video, section] = row;
      assert.deepEqual(
        [guide.title, guide.editions.join(","), guide.platforms.join(","), guide.order, guide.video, guide.section],
        [title, editions, platforms, order, video, section],
        id,
      );
    }
  });

  test("has 5 to 16 keywords", () => {
    for (const [id, guide] of built) assert.ok(guide.keywords.length >= 5 && guide.keywords.length <= 16, `${id}: ${guide.keywords.length}`);
  });
});

const TELLING_KEYWORDS = [
  ["dictation/remote-desktop", ["remote desktop", "remotepc", "remote pc", "citrix", "rdp", "microsoft remote desktop", "windows app", "anydesk", "teamviewer", "splashtop", "vmware", "horizon", "vnc", "virtual desktop", "emr on a remote computer", "other computer"]],
  ["troubleshooting/paste-problems", ["paste", "auto-paste", "clipboard", "not pasting", "cursor", "text field", "switch back"]],
  ["windows/windows-processor-only", ["processor only", "cpu", "graphics card", "gpu", "driver", "windows", "speech engine"]],
];

// What given guides must say, word for word in their plain text.
const FIXED_CONTENT = [
  ["Correct yourself while you speak", [
    "Schedule the follow-up for Tuesday, wait no, Thursday morning.", "Schedule the follow-up for Thursday morning.",
    "Start metoprolol 25 mg, no wait, 50 mg daily.", "Start metoprolol 50 mg daily.",
    "File it with the district court, wait no, the appeals court.", "File it with the appeals court.",
    "Send it to Mark. The dose is 5 mg. Scratch that. The dose is 10 mg.", "Send it to Mark. The dose is 10 mg.",
  ]],
  ["Capitals and spacing", [
    "\"please call cap smith today\" gives please call Smith today",
    "\"send it to all caps nasa today\" gives send it to NASA today",
    "\"send an e no space mail\" gives send an email",
    "\"caps on do not resuscitate caps off period\" gives DO NOT RESUSCITATE.",
    "\"caps on urgent caps off now\" gives URGENT now",
  ]],
  ["Scratch that", [
    "within the last 2 minutes",
    "Nothing to remove: the last dictation went somewhere else.", "Nothing removed: the text changed after the last dictation.",
    "Nothing removed: this app does not let Marrowtindle check its text.", "Nothing to remove: the last dictation did not reach that app.",
    "Nothing removed: a terminal cannot undo a paste.",
  ]],
  ["Spell a word", ["at most 40 letters"]],
  ["Make your own voice commands", ["0.25 to 3 seconds", "up to 10 times"]],
  ["Notifications", ["after 6 pm", "40 words per minute", "Transcription Complete", "Daily Voice Summary"]],
  ["The medical vocabulary", ["more than 74,000 terms"]],
  ["Keyboard shortcuts on Windows", ["Ctrl Shift Space", "Ctrl Shift V"]],
  ["Healthcare text shortcuts", ["/soap", "insert soap note", "/hpi", "/ros", "/pe", "/vitals", "/rx", "/datenote", "insert date of service"]],
  ["Fill vitals and prescriptions by voice", [
    "Vitals: BP {bp}, HR {hr}, RR {rr}, Temp {temp}, SpO2 {spo2}%, Weight {weight}.",
    "insert vitals BP 120 over 80 heart rate 72 respiratory rate 16 temp 98.6 sats 98 weight 180",
    "Vitals: BP 120/80, HR 72, RR 16, Temp 98.6, SpO2 98%, Weight 180.",
    "{spo2} \"SpO2\", \"O2 sat\", \"oxygen saturation\", \"sats\", \"pulse ox\"",
    "{glucose} \"blood sugar\", \"blood glucose\", \"glucose\", \"finger stick\"",
  ]],
  ["Macros and blanks", ["%date%", "%shortdate%", "%time%", "%datetime%", "%day%", "%clipboard%"]],
  ["Legal text shortcuts", ["/depo", "/motion", "/appear", "/billentry", "/datenote"]],
  ["The Legal vocabulary", [
    "\"defense council\" becomes \"defense counsel\"", "\"barred by latches\" becomes \"barred by laches\"",
    "\"written waver\" becomes \"written waiver\"", "\"tortuous interference\" becomes \"tortious interference\"",
    "\"City council\" and \"did not waver\"", "habeas corpus habeus corpus", "res judicata res judicada, rez judicata",
    "stare decisis starry decisis", "voir dire vor dire", "certiorari certiorare", "subpoena duces tecum subpena duces tecum",
  ]],
  ["Edit and teach", ["corrected three times"]],
  ["Automatic backup on Windows", ["about once an hour", "the last 10 backups"]],
  ["Back up to iCloud Drive", ["about once an hour", "the last 10 backups"]],
  ["Transcribe an audio file", ["WAV, MP3, M4A, FLAC, OGG, AAC and WMA", "DSS and DS2"]],
  ["The high accuracy engine download", ["Downloading speech engine, 48%, about 2 min left", "\"Verifying\"", "\"Ready\"", "\"Could not download\""]],
  ["Switching from Dragon", ["does not select or correct words inside other applications by voice", ".mtpack"]],
];

describe("guide content", () => {
  test("the telling keyword rows", () => {
    for (const [id, keywords] of TELLING_KEYWORDS) {
      if (built.has(id)) assert.deepEqual(built.get(id).keywords, keywords, id);
    }
  });

  test("the fixed tables and numbers stand in their guides", () => {
    for (const [title, pieces] of FIXED_CONTENT) {
      const guide = guideNamed(title);
      if (!guide) continue;
      const plain = guide.text.replace(/\s+/g, " ");
      for (const piece of pieces) assert.ok(plain.includes(piece.toLowerCase()), `${title} lacks: ${piece}`);
    }
  });

  test("the healthcare build keeps no legal guide and no legal block", () => {
    const { guides } = library.assembleLibrary(
      files.map(([key, text]) => [key.slice(4), text]),
      "healthcare",
    );
    const visible = library.visibleGuides(guides, "healthcare", "all");
    assert.ok(visible.every((guide) => !guide.editions.includes("legal") || guide.editions.includes("all")));
    for (const [key, text] of files) {
      const shipped = file.tailorGuideFile(key, text, "healthcare");
      if (shipped !== null) assert.ok(!/^:::\s*edition/m.test(shipped), key);
    }
  });
});

// Outside names a guide may show in bold: Windows' own settings and apps.
const OUTSIDE_LABELS = new Set(["Notifications & actions", "Privacy & security", "Microphone", "Let apps access your microphone", "Let desktop apps access your microphone", "Sound", "Input", "Extensions", "AppIndicator and KStatusNotifierItem Support"]);

// Labels of pages that land beside the guides (the Settings window, the update banner); remove
// each one here once its page carries it, so that the check covers it from then on.
const SETTINGS_WINDOW_LABELS = new Set([]);

function sourceText(dir) {
  return listFiles(dir)
    .filter((full) => /\.(ts|tsx|cpp|h|json)$/.test(full))
    .map((full) => fs.readFileSync(full, "utf8"))
    .join("\n");
}

function boldTexts(source) {
  return [...source.matchAll(/\*\*([^*]+?)\*\*/g)].map((match) => match[1].replace(/\\(.)/g, "$1").trim());
}

test("every bold label is a text of the program, a guide's title or an outside name", () => {
  const program = sourceText(path.join(uiDir, "src")) + sourceText(path.join(repoDir, "src"));
  const titles = new Set(CATALOGUE.map((row) => row[1]).concat(["Voice command list", "Keyboard shortcuts"]));
  const unknown = [];
  for (const [key, text] of files) {
    for (const label of boldTexts(text)) {
      // A message shown in bold may end in a colon before what to do.
      const bare = label.replace(/:$/, "");
      if (titles.has(bare) || OUTSIDE_LABELS.has(bare) || SETTINGS_WINDOW_LABELS.has(bare) || program.includes(bare)) continue;
      unknown.push(`${key}: ${label}`);
    }
  }
  assert.deepEqual(unknown, []);
});
