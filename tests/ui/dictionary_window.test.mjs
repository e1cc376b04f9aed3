// The Personal Dictionary window in Chromium against the program on the simulated platform: the
// list's paging, a built-in term's edit, misrecognitions, vocabulary sets, the learning view and
// a failing command's text; the word-list import review over the program's own import bodies. The dictionary's bodies are the program's own; scripted answers
// stand in where a list of a given size or a learning state is needed. Screenshots of both
// sheets in their states keep their layout checked.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { eventually, keepSheetScreenshot, openBootedMainWindow } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const NOT_AVAILABLE = "This feature is not available yet.";
const PRELOADED_ID = "healthcare-0123456789abcdef";

let server;
let chromium;
let page;
let sim;
let endTest;

const sheet = () => page.getByRole("dialog", { name: "Personal Dictionary" });
const callsOf = async (name) => (await sim.receivedCalls()).filter((call) => call.command === name);

async function openDictionary(view) {
  await page.evaluate((request) => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dictionary", request } })), view);
  await sheet().waitFor();
}

async function closeDictionary() {
  await page.keyboard.press("Escape");
  await sheet().waitFor({ state: "detached" });
}

function scriptedTerms(count) {
  const terms = [];
  for (let i = 0; i < count; i++) {
    terms.push({ id: `u-${i}`, term: `Term ${String(i).padStart(4, "0")}`, alternatives: [], category: "general", use_in_prompt: false, vocab_set: null });
  }
  terms.push({ id: PRELOADED_ID, term: "Zolpidem", alternatives: ["soul pidem"], category: "medical", use_in_prompt: true, vocab_set: null });
  return terms;
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("750 matching terms page by 300, then 450 left, then 150 left", async () => {
  await sim.scriptAnswer("get_dictionary", scriptedTerms(750).filter((t) => t.id !== PRELOADED_ID));
  await openDictionary();
  const more = sheet().getByRole("button", { name: /^Show more/ });
  await more.filter({ hasText: "Show more (450 left)" }).waitFor();
  assert.equal(await sheet().getByRole("list", { name: "Terms" }).getByRole("listitem").count(), 301);
  // Rows out of view are not drawn, yet keep their height: over a few frames none is squeezed
  // to nothing and the list's scroll height stays put (else its scroll bar and the button move).
  const frames = await sheet().getByRole("list", { name: "Terms" }).evaluate(async (list) => {
    const seen = [];
    for (let frame = 0; frame < 6; frame++) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      seen.push({ height: list.scrollHeight, flat: [...list.children].filter((row) => row.getBoundingClientRect().height < 1).length });
    }
    return seen;
  });
  assert.deepEqual(frames.map((f) => f.flat), [0, 0, 0, 0, 0, 0], "rows squeezed to no height");
  assert.equal(new Set(frames.map((f) => f.height)).size, 1, `the list's height changes: ${frames.map((f) => f.height)}`);
  await more.click();
  await more.filter({ hasText: "Show more (150 left)" }).waitFor();
  await more.click();
  await more.waitFor({ state: "detached" });
  assert.equal(await sheet().getByRole("list", { name: "Terms" }).getByRole("listitem").count(), 750);
  await sheet().getByText("750 terms").waitFor();
  await closeDictionary();
});

// The list draws a window of rows; End, Home and a new term far down draw the window they need.
test("End and Home reach the last and first of 750 terms, and a new term past the drawn rows is scrolled to and focused", async () => {
  await sim.scriptAnswer("get_dictionary", scriptedTerms(750).filter((t) => t.id !== PRELOADED_ID));
  await openDictionary();
  const list = sheet().getByRole("list", { name: "Terms" });
  const focusedTerm = () => page.evaluate(() => document.activeElement?.querySelector("strong")?.textContent ?? document.activeElement?.tagName);
  await list.getByRole("button", { name: /^Term 0000/ }).focus();
  await page.keyboard.press("End");
  await eventually(focusedTerm, (term) => term === "Term 0749");
  assert.ok((await list.getByRole("listitem").count()) <= 301, "End drew every row");
  await page.keyboard.press("Home");
  await eventually(focusedTerm, (term) => term === "Term 0000");

  await sim.scriptAnswer("add_dictionary_term", { id: "u-new", term: "Term 0600a", alternatives: [], category: "general", use_in_prompt: true, vocab_set: null });
  await sheet().getByRole("button", { name: "Add term" }).click();
  await sheet().getByRole("textbox", { name: "Correct spelling *" }).fill("Term 0600a");
  await page.keyboard.press("Enter");
  await eventually(focusedTerm, (term) => term === "Term 0600a");
  const inView = await list.evaluate((box) => {
    const outer = box.getBoundingClientRect();
    const row = document.activeElement.getBoundingClientRect();
    return row.top >= outer.top && row.bottom <= outer.bottom;
  });
  assert.ok(inView, "the new term's row is out of the list's view");
  await page.keyboard.press("Escape");
  await sheet().getByRole("heading", { name: "Edit Term" }).waitFor({ state: "detached" });
  await closeDictionary();
});

test("a changed term form asks before the learned words or the sets take its place", async () => {
  await openDictionary();
  const filter = sheet().getByRole("combobox", { name: "Filter" });
  const spelling = sheet().getByRole("textbox", { name: "Correct spelling *" });
  await sheet().getByRole("button", { name: "Add term" }).click();
  await spelling.fill("Merrell");
  for (const view of ["Learning from your edits", "Manage vocabulary sets"]) {
    await filter.selectOption({ label: view });
    await sheet().getByRole("alertdialog", { name: "Unsaved changes" }).getByRole("button", { name: "Keep editing" }).click();
    assert.equal(await spelling.inputValue(), "Merrell", view);
    assert.equal(await filter.inputValue(), "all", view);
  }
  await filter.selectOption({ label: "Learning from your edits" });
  await sheet().getByRole("button", { name: "Discard" }).click();
  await sheet().getByText("Select a word").waitFor();
  assert.equal(await filter.inputValue(), "__learned");
  await closeDictionary();
});

// The whole list takes a second to send: a read made by a window since closed can answer after
// the read of the window opened again, and must not replace the newer list.
test("a list read by a closed window that answers after the list read on reopening is not shown", async () => {
  // The page's reads of the list are held in the page, to answer them in that order; an answer
  // is a reply whose text is at hand, so the page's handling of it runs in microtasks alone.
  await page.evaluate(() => {
    const fetch = window.fetch;
    window.heldReads = [];
    window.ownFetch = fetch;
    window.fetch = (address, init) =>
      String(address) === "/invoke/get_dictionary"
        ? new Promise((reply) => window.heldReads.push((list) => reply({ ok: true, body: null, text: async () => JSON.stringify(list) })))
        : fetch(address, init);
  });
  const held = () => page.evaluate(() => window.heldReads.length);
  try {
    await openDictionary();
    await eventually(held, (n) => n === 1);
    await closeDictionary();
    await openDictionary();
    await eventually(held, (n) => n === 2);
    await page.evaluate((list) => window.heldReads[1](list), scriptedTerms(2));
    await sheet().getByText("3 terms").waitFor();
    // The older answer, and then a task: the page's handling of the answer and the drawing it
    // causes are done before the task runs.
    await page.evaluate(async (list) => {
      window.heldReads[0](list);
      await new Promise((done) => setTimeout(done, 0));
    }, scriptedTerms(5));
    assert.equal(await sheet().getByText("3 terms").count(), 1);
    assert.equal(await sheet().getByRole("list", { name: "Terms" }).getByRole("listitem").count(), 3);
  } finally {
    await page.evaluate(() => {
      window.fetch = window.ownFetch;
    });
  }
  await closeDictionary();
});

test("a built-in term hides the set choice and is saved with a null set, as healthcare", async () => {
  await sim.scriptAnswer("get_dictionary", scriptedTerms(2));
  await sim.scriptAnswer("update_dictionary_term", null);
  await openDictionary();
  await sheet().getByRole("searchbox", { name: "Search terms" }).fill("soul");
  await sheet().getByRole("button", { name: /Zolpidem/ }).click();
  await sheet().getByRole("heading", { name: "Edit Term" }).waitFor();
  assert.equal(await sheet().getByRole("combobox", { name: "Vocabulary set" }).count(), 0);
  assert.equal(await sheet().getByRole("combobox", { name: "Category" }).inputValue(), "healthcare");
  await sheet().getByRole("button", { name: "Save Changes" }).click();
  await sheet().getByRole("heading", { name: "Edit Term" }).waitFor({ state: "detached" });
  const [update] = await callsOf("update_dictionary_term");
  assert.deepEqual(update.args, { id: PRELOADED_ID, term: "Zolpidem", alternatives: ["soul pidem"], category: "healthcare", useInPrompt: true, vocabSet: null });
  await closeDictionary();
});

test("misrecognitions among stray commas are saved as exactly two, and a failed save keeps the form", async () => {
  await openDictionary();
  await sheet().getByRole("button", { name: "Add term" }).click();
  await sheet().getByRole("button", { name: "Add Term", exact: true }).click();
  await sheet().getByRole("alert").getByText("Term is required").waitFor();
  await sheet().getByRole("textbox", { name: "Correct spelling *" }).fill("Merrell");
  await sheet().getByRole("textbox", { name: "Common misrecognitions" }).fill(" , mirrel ,, ,  the rel , ");
  await sim.scriptError("add_dictionary_term", NOT_AVAILABLE);
  await sheet().getByRole("button", { name: "Add Term", exact: true }).click();
  await sheet().getByRole("alert").getByText(`Failed to save: ${NOT_AVAILABLE}`).waitFor();
  assert.equal(await sheet().getByRole("textbox", { name: "Correct spelling *" }).inputValue(), "Merrell");
  await sheet().getByRole("button", { name: "Add Term", exact: true }).click();
  await sheet().getByRole("heading", { name: "Add New Term" }).waitFor({ state: "detached" });
  const adds = await callsOf("add_dictionary_term");
  assert.deepEqual(adds.at(-1).args.alternatives, ["mirrel", "the rel"]);
  const [stored] = await sim.dictionaryTerms({ term: "Merrell" });
  assert.deepEqual(stored.alternatives, ["mirrel", "the rel"]);
  await closeDictionary();
});

test("a set is created, switched and deleted only on the second press", async () => {
  await openDictionary("sets");
  const name = sheet().getByRole("textbox", { name: "Name" });
  await eventually(() => name.evaluate((field) => field === document.activeElement), (focused) => focused);
  await name.fill("Smith v. Jones");
  await page.keyboard.press("Enter");
  await sheet().getByRole("switch", { name: "Use Smith v. Jones" }).waitFor();
  await sheet().getByRole("switch", { name: "Use Smith v. Jones" }).click();
  await eventually(() => callsOf("set_vocab_set_active"), (calls) => calls.length === 1);
  const remove = sheet().getByRole("button", { name: "Delete Set" });
  await remove.click();
  await sheet().getByRole("button", { name: "Delete the set and its 0 terms" }).click();
  await sheet().getByText("Deleted the set Smith v. Jones and 0 terms.").waitFor();
  assert.equal((await callsOf("delete_vocab_set")).length, 1);
  await sheet().getByText("No vocabulary sets yet").waitFor();
  await closeDictionary();
});

test("a learning target the user removed shows Not used on it and on its heard forms", async () => {
  await sim.scriptAnswer("get_learning_progress", [
    { target: "Merrell", state: "removed", count: 3, threshold: 3, by_total: true, originals: [{ id: "a", original: "mirrel", count: 3, safe_alone: true, applies: false }] },
  ]);
  await openDictionary("learning");
  await sheet().getByRole("button", { name: /Merrell/ }).click();
  assert.equal(await sheet().getByText("Not used", { exact: true }).count(), 3);
  await sheet().getByText("You deleted Merrell from the dictionary, so these corrections are not used. Forget it to start over.").waitFor();
  await closeDictionary();
});

test("a command that is not available shows its text", async () => {
  await sim.scriptError("get_dictionary", NOT_AVAILABLE);
  await openDictionary();
  await sheet().getByText(`Failed to load dictionary: ${NOT_AVAILABLE}`).waitFor();
  await closeDictionary();
  chromium.assertNoPolicyViolations();
});

test("the import review counts before its first page, keeps only the newest search's answer, and offers nothing to import when none is ticked", async () => {
  const words = path.join(server.folders.root, "words.txt");
  fs.writeFileSync(words, ["Okafor", "Vasquez", "Nakamura", "Okonkwo", "Vasquez"].join("\n") + "\n");
  await sim.scriptAnswer("get_dictionary", scriptedTerms(2));
  await openDictionary();
  // The review's reads are held here, to see the waiting state and answer them out of order.
  const held = [];
  await page.route("**/invoke/vocab_import_view", (route) => held.push(route));
  await sheet().getByRole("button", { name: "Import a word list" }).first().click();
  await eventually(async () => (await sim.dialogs()).open, (open) => open === 1);
  await sim.answerDialog(true, [words]);
  const review = page.getByRole("dialog", { name: "Import your vocabulary" });
  const terms = () => review.getByRole("checkbox").evaluateAll((boxes) => boxes.map((box) => box.getAttribute("aria-label")));
  await review.getByRole("button", { name: "Counting..." }).waitFor();
  await eventually(async () => held.length, (n) => n === 1);
  await held.shift().continue();
  await review.getByRole("button", { name: "Import 4 terms" }).waitFor();

  const box = review.getByRole("searchbox", { name: "Search the list" });
  // "Ok" as one input: typed key by key, a loaded machine let the search's pause run out
  // between the two keys and the first read was for "O".
  await box.fill("Ok");
  await eventually(async () => held.length, (n) => n === 1);
  await box.pressSequentially("o", { delay: 20 });
  await eventually(async () => held.length, (n) => n === 2);
  assert.deepEqual(held.map((route) => route.request().postDataJSON().search), ["Ok", "Oko"]);
  const [older, newer] = held.splice(0);
  await newer.continue();
  await eventually(terms, (names) => names.length === 1 && names[0] === "Okonkwo");
  await older.continue();
  await eventually(async () => (await sim.receivedCalls()).filter((call) => call.command === "vocab_import_view").length, (n) => n === 3);
  assert.deepEqual(await terms(), ["Okonkwo"]);

  await page.unroute("**/invoke/vocab_import_view");
  await review.getByRole("button", { name: "Select none" }).click();
  await review.getByRole("button", { name: "Nothing to import" }).waitFor();
  assert.ok(await review.getByRole("button", { name: "Nothing to import" }).isDisabled());
  await review.getByRole("button", { name: "Cancel" }).click();
  await review.waitFor({ state: "detached" });
  await closeDictionary();
});

test("the dictionary and the import review in their states fit their sheets over the window, kept as screenshots", async () => {
  const keep = (region, name, size) => keepSheetScreenshot(page, region, name, size);
  const terms = [
    ...scriptedTerms(40),
    { id: "u-long", term: "Northfield Family Practice cardiology referral coordinator", alternatives: ["north field family practice", "northfeld", "nor field"], category: "names", use_in_prompt: true, vocab_set: "Clinic letters for the cardiology department" },
  ];
  await sim.scriptAnswer("get_dictionary", terms);
  await openDictionary();
  await sheet().getByText("42 terms").waitFor();
  await keep(sheet(), "dictionary-list", [680, 520]);
  await sheet().getByRole("button", { name: /^Northfield Family Practice/ }).click();
  await sheet().getByRole("heading", { name: "Edit Term" }).waitFor();
  await keep(sheet(), "dictionary-form", [680, 520]);
  await closeDictionary();

  await sim.scriptAnswer("get_dictionary", []);
  await openDictionary();
  await sheet().getByText("No terms yet").waitFor();
  await keep(sheet(), "dictionary-empty", [680, 520]);
  await closeDictionary();

  await sim.scriptError("get_dictionary", NOT_AVAILABLE);
  await openDictionary();
  await sheet().getByText(`Failed to load dictionary: ${NOT_AVAILABLE}`).waitFor();
  await keep(sheet(), "dictionary-error", [680, 520]);
  await closeDictionary();

  await openDictionary("sets");
  await sheet().getByRole("heading", { name: "New vocabulary set" }).waitFor();
  await keep(sheet(), "dictionary-sets", [680, 520]);
  await closeDictionary();

  const words = path.join(server.folders.root, "review.txt");
  fs.writeFileSync(words, ["Okafor", "Vasquez", "Nakamura", "Okonkwo", "Takotsubo cardiomyopathy of the left ventricle"].join("\n") + "\n");
  await sim.scriptAnswer("get_dictionary", scriptedTerms(2));
  await openDictionary();
  await sheet().getByRole("button", { name: "Import a word list" }).first().click();
  await eventually(async () => (await sim.dialogs()).open, (open) => open === 1);
  await sim.answerDialog(true, [words]);
  const review = page.getByRole("dialog", { name: "Import your vocabulary" });
  await review.getByRole("button", { name: "Import 5 terms" }).waitFor();
  await keep(review, "import-review-list", [760, 640]);
  await review.getByRole("searchbox", { name: "Search the list" }).fill("zzz");
  await eventually(() => review.getByRole("checkbox").count(), (n) => n === 0);
  await keep(review, "import-review-empty", [760, 640]);
  await review.getByRole("searchbox", { name: "Search the list" }).fill("");
  await sim.scriptError("vocab_import_apply", NOT_AVAILABLE);
  await review.getByRole("button", { name: "Import 5 terms" }).click();
  await review.getByRole("alert").filter({ hasText: NOT_AVAILABLE }).waitFor();
  await keep(review, "import-review-error", [760, 640]);
  await review.getByRole("button", { name: "Cancel" }).click();
  await review.waitFor({ state: "detached" });
  await closeDictionary();
});
