// The team packs and document terms window in Chromium against the program on the simulated
// platform: a pack made, previewed, imported twice and removed through the program's own pack
// bodies; a real document scan held on a named pipe and cancelled; candidates hidden by the
// chosen set (scripted scan answers); a failing command's text; and screenshots of both tabs
// in their states with their layout checked.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { eventually, keepSheetScreenshot, openBootedMainWindow } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const NOT_AVAILABLE = "This feature is not available yet.";

let server;
let endTest;
let chromium;
let page;
let sim;

const sheet = (name) => page.getByRole("dialog", { name });
const packs = () => sheet("Team packs");
const documents = () => sheet("Terms from your documents");
const dictionary = () => sheet("Personal Dictionary");

async function openWindow(button) {
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dictionary" } })));
  await dictionary().getByRole("button", { name: button }).click();
}

// Escape closes this window back to the dictionary, and then the dictionary.
async function closeAll() {
  for (const open of [packs(), documents(), dictionary()]) {
    if ((await open.count()) === 0) continue;
    await page.keyboard.press("Escape");
    await open.waitFor({ state: "detached" });
  }
}

// Answers the dialog the page opened last, once it is open.
async function answerNextDialog(paths) {
  const shown = await eventually(() => sim.dialogs(), (d) => d.open > 0);
  await sim.answerDialog(true, paths);
  return shown;
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
  fs.mkdirSync(server.folders.downloads, { recursive: true });
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("a pack named only in punctuation saves as pack.mtpack; nothing to add cannot import; a second import replaces the first", async () => {
  await sim.call("create_vocab_set", { name: "Clinic" });
  await sim.call("add_dictionary_term", { term: "Okafor", alternatives: ["oak a four"], category: "names", useInPrompt: true, vocabSet: "Clinic" });
  await openWindow("Team packs");
  await packs().getByText("No packs imported").waitFor();

  await packs().getByRole("button", { name: "Make a pack" }).click();
  await packs().getByRole("textbox", { name: "Pack name" }).fill("!!!");
  await packs().getByRole("checkbox", { name: /Clinic/ }).check();
  await packs().getByRole("button", { name: "Save Pack" }).click();
  const packFile = path.join(server.folders.downloads, "pack.mtpack");
  const dialogs = await answerNextDialog([packFile]);
  const save = dialogs.shown.at(-1);
  assert.equal(save.kind, "save");
  assert.equal(save.default_path, packFile);
  await packs().getByText("Saved !!!: 1 term in 1 set and 0 shortcuts. Share the file with your team; they open it with Import pack.").waitFor();
  assert.ok(fs.existsSync(packFile));

  // Everything in the pack is here already: a preview, but nothing to import.
  await packs().getByRole("button", { name: "Import pack" }).click();
  await answerNextDialog([packFile]);
  await packs().getByRole("button", { name: "Nothing to import" }).and(page.locator(":disabled")).waitFor();
  await packs().getByRole("button", { name: "Cancel" }).click();

  const [okafor] = await sim.dictionaryTerms({ term: "Okafor" });
  await sim.call("delete_dictionary_term", { id: okafor.id });
  for (const round of [1, 2]) {
    await packs().getByRole("button", { name: "Import pack" }).click();
    await answerNextDialog([packFile]);
    const earlier = packs().getByText(/^You imported this pack on .+\. Importing it again replaces that copy\.$/);
    if (round === 2) await earlier.waitFor();
    else assert.equal(await earlier.count(), 0);
    await packs().getByRole("button", { name: "Import", exact: true }).click();
    await packs().getByText(round === 1 ? /^Imported !!!: 1 term in 1 set, 0 shortcuts\.$/ : /^Imported !!!: 1 term in 1 set, 0 shortcuts\. The earlier copy of this pack was replaced\.$/).waitFor();
  }
  await eventually(() => packs().getByRole("list", { name: "Packs" }).getByRole("listitem").count(), (n) => n === 1);

  // The imported pack is selected; its removal asks twice.
  const remove = packs().getByRole("button", { name: "Remove this pack" });
  await remove.click();
  await packs().getByRole("button", { name: "Remove 1 term and 0 shortcuts" }).click();
  await packs().getByText(/^Removed !!!: 1 term, 0 shortcuts and \d+ sets?\.$/).waitFor();
  await packs().getByText("No packs imported").waitFor();

  // Closing returns to the dictionary.
  await page.keyboard.press("Escape");
  await dictionary().waitFor();
  await closeAll();
});

test("a long scan can be cancelled and says it stopped early; the window cannot close meanwhile", async () => {
  const folder = fs.mkdtempSync(path.join(server.folders.root, "docs-"));
  // Twelve files near the size limit, the whole allowance: even an optimised reader is still on
  // one of them when Cancel is clicked, and the cancel is answered before the next.
  const text = "Dr Okafor wrote the notes today. ".repeat(600_000);
  const files = Array.from({ length: 12 }, (_, i) => path.join(folder, `long-${String(i + 1).padStart(2, "0")}.txt`));
  for (const file of files) fs.writeFileSync(file, text);
  fs.writeFileSync(path.join(folder, "later.txt"), "Dr Vasquez saw Dr Vasquez.");
  await openWindow("Terms from your documents");
  await documents().getByRole("button", { name: "Choose files" }).click();
  await answerNextDialog([...files, path.join(folder, "later.txt")]);
  await documents().getByRole("button", { name: "Find terms" }).click();
  await documents().getByText(/^\d+ of 13$/).waitFor();

  await page.keyboard.press("Escape");
  assert.ok(await documents().getByRole("button", { name: "Close" }).isDisabled());
  await documents().getByRole("button", { name: "Cancel" }).click();
  await eventually(async () => (await sim.receivedCalls()).filter((c) => c.command === "cancel_document_scan").length, (n) => n === 1);
  await documents().getByText(/Stopped early\.$/).waitFor();
  await closeAll();
});

test("candidates already in the chosen set are hidden and counted; another set shows them again", async () => {
  await sim.call("create_vocab_set", { name: "Archive" });
  await sim.call("set_vocab_set_active", { name: "Archive", active: false });
  const candidate = (term, extra) => ({ term, kind: "name", count: 3, files: 2, snippets: [`seen by ${term.toLowerCase()} today`], always_on: false, in_sets: [], ocr: false, ...extra });
  await sim.scriptAnswer("scan_documents", {
    candidates: [candidate("Okafor", { in_sets: ["archive"] }), candidate("Vasquez", { ocr: true }), candidate("HIPAA", { kind: "acronym", always_on: true })],
    files_read: 2,
    skipped: [{ file: "old.doc", reason: "Not a supported file type" }],
    words: 120,
    capped: null,
    cancelled: false,
    ocr_pages: 1,
  });
  await openWindow("Terms from your documents");
  await documents().getByRole("button", { name: "Choose a folder" }).click();
  await answerNextDialog(["/home/user/letters"]);
  await documents().getByRole("button", { name: "Find terms" }).click();
  const setChoice = documents().getByRole("combobox", { name: "Add to set" });
  await setChoice.selectOption({ label: "Archive (off)" });
  await documents().getByText("Read 2 files (120 words, 1 scanned page). 1 candidate, 2 already in your dictionary or in Archive.").waitFor();
  await documents().getByText("Skipped: old.doc (not a supported file type).").waitFor();
  assert.equal(await documents().getByRole("checkbox", { name: "Okafor" }).count(), 0);
  await documents().getByText("from a scanned page").waitFor();

  await setChoice.selectOption({ label: "New set..." });
  await documents().getByRole("textbox", { name: "New set name" }).fill("Letters");
  await documents().getByRole("checkbox", { name: "Okafor" }).check();
  await documents().getByRole("checkbox", { name: "Vasquez" }).check();
  await documents().getByRole("combobox", { name: "Show" }).selectOption("acronym");
  await documents().getByText("No new terms found").waitFor();
  await documents().getByRole("button", { name: "Add 2 terms" }).click();
  await documents().getByText("Added 2 terms to Letters.").waitFor();
  const added = (await sim.dictionaryTerms({ vocab_set: "Letters" })).map((t) => t.term).sort();
  assert.deepEqual(added, ["Okafor", "Vasquez"]);
  await closeAll();
});

test("both tabs in their states fit the 760 by 560 sheet over the window, kept as screenshots", async () => {
  const window = () => page.getByRole("dialog", { name: /^(Team packs|Terms from your documents)$/ });
  const keep = (name, oneLine) => keepSheetScreenshot(page, window(), `packs-${name}`, [760, 560], { oneLine });
  const pack = (id, name, terms, sets) => ({ id, name, edition: "healthcare", sets, created_at: "2026-03-02T10:00:00Z", imported_at: "2026-03-04T15:30:00Z", term_count: terms, shortcut_count: 2 });
  const longName = "Northfield Family Practice shared vocabulary for the whole clinical team";

  await sim.call("create_vocab_set", { name: "Referral letters" });
  await sim.scriptAnswer("list_packs", []);
  await openWindow("Team packs");
  await packs().getByText("No packs imported").waitFor();
  await keep("empty");
  await closeAll();

  await sim.scriptAnswer("list_packs", [pack("p1", longName, 1240, ["Clinic", "Cardiology referrals"]), pack("p2", "Front desk", 12, [])]);
  await openWindow("Team packs");
  await packs().getByRole("button", { name: /^Front desk/ }).click();
  await packs().getByRole("button", { name: "Remove this pack" }).waitFor();
  await keep("list");

  await packs().getByRole("button", { name: "Make a pack" }).click();
  await packs().getByRole("textbox", { name: "Pack name" }).fill(longName);
  await packs().getByRole("checkbox", { name: /Referral letters/ }).check();
  await keep("form");

  await sim.scriptAnswer("preview_pack", {
    hash: "h1",
    id: "p1",
    name: longName,
    edition: "healthcare",
    created_at: "2026-03-02T10:00:00Z",
    previous: pack("p1", longName, 1200, ["Clinic"]),
    sets: [{ pack_name: "Clinic", local_name: "Clinic (2)", term_count: 1240, sample: ["Okafor", "Vasquez", "Nakamura", "Okonkwo"] }],
    terms_added: 1240,
    shortcuts: [{ trigger: "/nfp", spoken_name: "practice address", expansion_start: "Northfield Family Practice, 12 Harbour Road, Suite 400, Northfield, with the opening hours and the phone line" }],
    clash_total: 1,
    invalid: 0,
    commands_skipped: 0,
    clashes: [{ kind: "shortcut", item: "/sig", reason: "You already have this trigger" }],
  });
  await packs().getByRole("button", { name: "Import pack" }).click();
  await answerNextDialog([path.join(server.folders.downloads, "northfield.mtpack")]);
  await packs().getByText(/^You imported this pack on /).waitFor();
  await keep("preview", ".mt-pane-detail .mt-one-line");

  await sim.scriptError("import_pack", "The pack changed since it was opened. Open it again.");
  await packs().getByRole("button", { name: "Import", exact: true }).click();
  await packs().getByRole("alert").filter({ hasText: "The pack changed since it was opened." }).waitFor();
  await keep("error");
  await packs().getByRole("button", { name: "Cancel" }).click();

  await packs().getByRole("tab", { name: "Documents" }).click();
  await documents().getByRole("button", { name: "Choose files" }).click();
  const deep = "/home/user/Documents/Clinic letters/2026/March/referrals to the cardiology department/Okafor referral.txt";
  await answerNextDialog([deep, "/home/user/notes.txt"]);
  await keep("documents-chosen", ".mt-review-list .mt-one-line");

  // The scan is held to show the reading state, then answered.
  let held;
  await page.route("**/invoke/scan_documents", (route) => (held = route));
  await sim.scriptAnswer("scan_documents", {
    candidates: [
      { term: "Okafor", kind: "name", count: 14, files: 2, snippets: ["referred by Dr Okafor for review", "Okafor wrote again about the"], always_on: false, in_sets: [], ocr: false },
      { term: "Takotsubo", kind: "word", count: 3, files: 1, snippets: ["suspected Takotsubo cardiomyopathy"], always_on: false, in_sets: [], ocr: true },
    ],
    files_read: 2,
    skipped: [],
    words: 4210,
    capped: null,
    cancelled: false,
    ocr_pages: 1,
  });
  await documents().getByRole("button", { name: "Find terms" }).click();
  await documents().getByText("Reading on this device").waitFor();
  await keep("documents-reading");
  await eventually(async () => held, (route) => route !== undefined);
  await held.continue();
  await page.unroute("**/invoke/scan_documents");
  await documents().getByRole("checkbox", { name: "Okafor" }).check();
  await keep("documents-results");
  await documents().getByRole("combobox", { name: "Show" }).selectOption("acronym");
  await documents().getByText("No new terms found").waitFor();
  await keep("documents-empty");

  await documents().getByRole("button", { name: "Start over" }).click();
  await documents().getByRole("button", { name: "Choose files" }).click();
  await answerNextDialog(["/home/user/notes.txt"]);
  await sim.scriptError("scan_documents", NOT_AVAILABLE);
  await documents().getByRole("button", { name: "Find terms" }).click();
  await documents().getByRole("alert").filter({ hasText: NOT_AVAILABLE }).waitFor();
  await keep("documents-error");
  await closeAll();
});

test("a pack command that is not available shows its text in the banner", async () => {
  await sim.scriptError("list_packs", NOT_AVAILABLE);
  await openWindow("Team packs");
  await packs().getByRole("alert").filter({ hasText: NOT_AVAILABLE }).waitFor();
  await closeAll();
  chromium.assertNoPolicyViolations();
});
