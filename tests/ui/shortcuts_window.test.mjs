// The Text Shortcuts window in Chromium against the program on the simulated platform: the
// reversed fields and Swap, an old trigger that still saves unchanged, the import banner from a
// file the page reads itself, and a failing command's text. The shortcut bodies are the
// program's own; a scripted list stands in for a shortcut the checks of today would refuse.
// Screenshots of its states keep their layout checked.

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
let folder;

const sheet = () => page.getByRole("dialog", { name: "Text Shortcuts" });
const callsOf = async (name) => (await sim.receivedCalls()).filter((call) => call.command === name);

async function openShortcuts() {
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "shortcuts" } })));
  await sheet().waitFor();
}

async function closeShortcuts() {
  await page.keyboard.press("Escape");
  await sheet().waitFor({ state: "detached" });
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
  folder = server.folders.root;
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("a trigger of words with a trigger as spoken name offers Swap, and the shortcut is added", async () => {
  const refreshes = (await callsOf("refresh_global_expander")).length;
  await openShortcuts();
  await sheet().getByRole("button", { name: "Add shortcut", exact: true }).click();
  await sheet().getByRole("textbox", { name: "Trigger *" }).fill("sign off");
  await sheet().getByRole("textbox", { name: "Spoken name" }).fill("/xso");
  await sheet().getByText("These look reversed. Swap them?").waitFor();
  assert.equal(await sheet().getByRole("button", { name: "Add Shortcut", exact: true }).isDisabled(), true);
  await sheet().getByRole("button", { name: "Swap" }).click();
  assert.equal(await sheet().getByRole("textbox", { name: "Trigger *" }).inputValue(), "/xso");
  assert.equal(await sheet().getByRole("textbox", { name: "Spoken name" }).inputValue(), "sign off");
  await sheet().getByRole("textbox", { name: "Expansion *" }).fill("Kind regards");
  await sheet().getByRole("button", { name: "Add Shortcut", exact: true }).click();
  await sheet().getByRole("list", { name: "Shortcuts" }).getByText("/xso", { exact: true }).waitFor();
  const [add] = await callsOf("add_expander_snippet");
  assert.deepEqual(add.args, { trigger: "/xso", expansion: "Kind regards", category: "general", caseSensitive: true, spokenName: "sign off" });
  await eventually(() => callsOf("refresh_global_expander"), (calls) => calls.length > refreshes);
  await closeShortcuts();
});

// "+" (and a click on another shortcut) used to throw away a filled, unsaved shortcut.
test("a filled shortcut that is not saved is kept when the user starts another", async () => {
  await openShortcuts();
  const trigger = sheet().getByRole("textbox", { name: "Trigger *" });
  const expansion = sheet().getByRole("textbox", { name: "Expansion *" });
  await sheet().getByRole("button", { name: "Add shortcut", exact: true }).click();
  await trigger.fill("/draft");
  await expansion.fill("Text that is not saved yet");
  for (const start of [
    () => sheet().getByRole("button", { name: "Add shortcut", exact: true }).click(),
    () => sheet().getByRole("button", { name: "New shortcut", exact: true }).first().click(),
    () => sheet().getByRole("list", { name: "Shortcuts" }).getByRole("button").first().click(),
  ]) {
    await start();
    assert.equal(await trigger.inputValue(), "/draft");
    assert.equal(await expansion.inputValue(), "Text that is not saved yet");
    await sheet().getByRole("alert").getByText("Add or cancel this shortcut first").waitFor();
  }
  // Cancelled, the next "+" opens an empty form.
  await sheet().getByRole("button", { name: "Cancel", exact: true }).click();
  await sheet().getByRole("button", { name: "Add shortcut", exact: true }).click();
  assert.equal(await trigger.inputValue(), "");
  await closeShortcuts();
});

test("an old trigger that fails today's check still saves when left unchanged", async () => {
  const old = { id: "old-1", trigger: "old one", expansion: "Old text", category: "general", case_sensitive: true, enabled: true, created_at: "", spoken_name: "" };
  await sim.scriptAnswer("get_expander_snippets", [old]);
  await sim.scriptAnswer("update_expander_snippet", null);
  await openShortcuts();
  await sheet().getByRole("button", { name: /old one/ }).click();
  await sheet().getByRole("textbox", { name: "Expansion *" }).fill("New text");
  await sheet().getByRole("button", { name: "Save Changes" }).click();
  await sheet().getByRole("heading", { name: "Edit Shortcut" }).waitFor({ state: "detached" });
  const [update] = await callsOf("update_expander_snippet");
  assert.equal(update.args.trigger, "old one");
  assert.equal(update.args.expansion, "New text");
  await closeShortcuts();
});

test("an import reports its parts, and a failing command shows its text", async () => {
  const file = path.join(folder, "shortcuts.json");
  fs.writeFileSync(file, JSON.stringify([{ trigger: "/xso", expansion: "dupe" }, { trigger: "/xty", expansion: "Thank you" }, { expansion: "no trigger" }]));
  await openShortcuts();
  const chooser = page.waitForEvent("filechooser");
  await sheet().getByRole("button", { name: "Import shortcuts (.json)" }).click();
  await (await chooser).setFiles(file);
  await sheet().getByText("Added 1 shortcut, skipped 1 shortcut whose trigger already exists, ignored 1 incomplete entry.").waitFor();
  await sheet().getByRole("list", { name: "Shortcuts" }).getByText("/xty", { exact: true }).waitFor();
  await closeShortcuts();

  await sim.scriptError("get_expander_snippets", NOT_AVAILABLE);
  await openShortcuts();
  await sheet().getByText(`Failed to load shortcuts: ${NOT_AVAILABLE}`).waitFor();
  await closeShortcuts();
  chromium.assertNoPolicyViolations();
});

test("the list, the form, the empty list and a failed load fit the 680 by 520 sheet over the window, kept as screenshots", async () => {
  const keep = (name, oneLine) => keepSheetScreenshot(page, sheet(), `shortcuts-${name}`, [680, 520], { oneLine });
  // The expansions in the list are one line each.
  const withExpansions = ".mt-review-list .mt-one-line";
  const shortcut = (id, trigger, expansion, extra = {}) => ({ id, trigger, expansion, category: "general", case_sensitive: true, enabled: true, created_at: "", spoken_name: "", ...extra });
  const list = [
    shortcut("s1", "/addr", "Northfield Family Practice\n12 Harbour Road, Suite 400, Northfield, with the opening hours, the phone line and the fax number", { spoken_name: "practice address" }),
    shortcut("s2", "/sig", "Kind regards,\nDr Smith", { category: "email" }),
    shortcut("s3", "/old", "An old shortcut", { enabled: false }),
  ];
  await sim.scriptAnswer("get_expander_snippets", list);
  await openShortcuts();
  await sheet().getByText("3 shortcuts, 2 enabled").waitFor();
  await keep("list", withExpansions);
  await sheet().getByRole("button", { name: /^\/addr/ }).click();
  await sheet().getByRole("heading", { name: "Edit Shortcut" }).waitFor();
  await keep("form", withExpansions);
  await closeShortcuts();

  await sim.scriptAnswer("get_expander_snippets", []);
  await openShortcuts();
  await sheet().getByText("No shortcuts yet").waitFor();
  await keep("empty");
  await closeShortcuts();

  await sim.scriptError("get_expander_snippets", NOT_AVAILABLE);
  await openShortcuts();
  await sheet().getByText(`Failed to load shortcuts: ${NOT_AVAILABLE}`).waitFor();
  await keep("error");
  await closeShortcuts();
});
