// The keyboard in the main window's sheets: a sheet opened from the keyboard takes focus, Tab
// and Shift+Tab stay inside it, the window behind it is inert (Enter cannot start a recording
// there), and closing it gives focus back to the control that opened it. Then the draft rule,
// walked over every form: Escape over a change asks "Discard your changes?", a second Escape
// keeps editing in the field, and another way out (a close button, another view, Done, another
// tab, the title bar) asks too before the draft goes.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { eventually, openBootedMainWindow } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";

let server;
let endTest;
let chromium;
let page;
let sim;

before(async () => {
  ({ server, chromium, page, sim, endTest } = await openBootedMainWindow(STORE_KEY));
});

afterEach(() => endTest());

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

// Where focus is: inside the named dialog, on <body>, or the label of the focused control.
const focusIn = (dialogName) =>
  page.evaluate((name) => {
    const active = document.activeElement;
    const dialog = [...document.querySelectorAll("[role=dialog]")].find((el) => el.getAttribute("aria-label") === name);
    return { inside: dialog ? dialog.contains(active) : false, label: active === document.body ? "<body>" : (active.getAttribute("aria-label") ?? active.textContent.trim().slice(0, 30)) };
  }, dialogName);

// Waits for focus to come back to the control labelled `label`, and names where it is instead.
const focusComesBackTo = (label) =>
  eventually(
    () => page.evaluate(() => {
      const active = document.activeElement;
      const where = active === document.body ? "<body>" : `<${active.tagName.toLowerCase()}> ${active.textContent.trim().slice(0, 30)}`;
      return { label: active.getAttribute("aria-label"), where, inert: active.closest("[inert]") !== null };
    }),
    (focus) => focus.label === label,
  );

async function assertTabStaysIn(dialogName) {
  for (const key of [...Array(16).fill("Tab"), ...Array(6).fill("Shift+Tab")]) {
    await page.keyboard.press(key);
    const where = await focusIn(dialogName);
    assert.ok(where.inside, `${key} took focus out of ${dialogName}, to ${where.label}`);
  }
}

const SHEETS = [
  { name: "Settings", opener: "Settings", open: async () => {} },
  { name: "Help", opener: "Help", open: async () => {} },
  {
    // Opened from the Settings window, which it replaces: focus returns to the Settings button.
    name: "Text Shortcuts",
    opener: "Settings",
    open: async () => {
      const settings = page.getByRole("dialog", { name: "Settings" });
      await settings.getByRole("tab", { name: "Text Shortcuts", exact: true }).click();
      await settings.getByRole("button", { name: "Manage Shortcuts" }).focus();
      await page.keyboard.press("Enter");
    },
  },
];

for (const sheet of SHEETS) {
  test(`the ${sheet.name} sheet holds the keyboard while open and gives focus back when closed`, async () => {
    const opener = page.getByRole("button", { name: sheet.opener, exact: true });
    await opener.focus();
    await page.keyboard.press("Enter");
    await sheet.open();
    const dialog = page.getByRole("dialog", { name: sheet.name });
    await dialog.waitFor();
    await page.waitForFunction((name) => document.querySelector(`[role=dialog][aria-label="${name}"]`)?.contains(document.activeElement), sheet.name);
    assert.equal(await dialog.getAttribute("aria-modal"), "true");
    await assertTabStaysIn(sheet.name);
    // The window behind is inert: its record button can be neither reached nor pressed.
    const record = page.getByRole("button", { name: "Tap to record" });
    assert.equal(await record.evaluate((el) => el.closest("[inert]") !== null), true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await focusComesBackTo(sheet.opener);
    assert.equal(await record.evaluate((el) => el.closest("[inert]") !== null), false);
  });
}

// Settings opened, with focus on its first Help button.
async function focusSettingsHelp() {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.waitFor();
  const help = settings.getByRole("button", { name: /^Help: / }).first();
  const helpLabel = await help.getAttribute("aria-label");
  await help.focus();
  return { settings, help, helpLabel };
}

test("a sheet opened over another keeps Tab in the newest and gives focus back to the one beneath", async () => {
  const { settings, helpLabel } = await focusSettingsHelp();
  await page.keyboard.press("Enter");
  const helpSheet = page.getByRole("dialog", { name: "Help" });
  await helpSheet.waitFor();
  await assertTabStaysIn("Help");
  await page.keyboard.press("Escape");
  await helpSheet.waitFor({ state: "detached" });
  await focusComesBackTo(helpLabel);
  await assertTabStaysIn("Settings");
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
});

// On a busy machine a key can come after a sheet is in the page and before the browser's next
// frame: the sheet holds the keyboard from the moment it is there, and its opener is the control
// that opened it, not where that key would have taken focus.
test("a Tab pressed before the next frame after Help opens stays in Help, and Escape gives focus back to its opener", async () => {
  const { settings, help, helpLabel } = await focusSettingsHelp();
  const where = await help.evaluate(async (button) => {
    button.click();
    // The sheet renders on a later microtask; the frame's effects have not run yet.
    for (let i = 0; i < 20 && !document.querySelector("[role=dialog][aria-label=Help]"); i += 1) await Promise.resolve();
    const sheet = document.querySelector("[role=dialog][aria-label=Help]");
    if (!sheet) return "no Help sheet before the next frame";
    document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
    return sheet.contains(document.activeElement) ? "inside" : `outside, on ${document.activeElement.getAttribute("aria-label") ?? document.activeElement.tagName}`;
  });
  assert.equal(where, "inside");
  const helpSheet = page.getByRole("dialog", { name: "Help" });
  await page.keyboard.press("Escape");
  await helpSheet.waitFor({ state: "detached" });
  await focusComesBackTo(helpLabel);
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
});

// The draft walk. Each form: how it opens (its field focused), the change made, and the way out
// other than Escape that must ask, with what shows once "Discard" let it go.
const question = () => page.getByRole("alertdialog", { name: "Unsaved changes" });
const sheetNamed = (name) => page.getByRole("dialog", { name });
const openSheet = (name) => page.evaluate((sheet) => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet } })), name);
const settingsTab = async (tab) => {
  if ((await sheetNamed("Settings").count()) === 0) await page.getByRole("button", { name: "Settings", exact: true }).click();
  await sheetNamed("Settings").getByRole("tab", { name: tab, exact: true }).click();
};
const pressOpener = async (region, name) => {
  // From the keyboard, as a user would: focus must land in the form, not on the page.
  await region.getByRole("button", { name, exact: true }).focus();
  await page.keyboard.press("Enter");
};
const typeInto = (text) => async (field) => field.fill(text);

const FORMS = [
  {
    name: "Home's Edit & teach",
    open: async () => {
      await sim.scriptAnswer("start_recording", null);
      await sim.scriptAnswer("stop_recording_and_transcribe", { text: "The walk starts at home.", id: null });
      await page.getByRole("button", { name: "Tap to record" }).click();
      await page.getByRole("button", { name: "Recording, tap to stop" }).click();
      await pressOpener(page, "Edit & teach");
      return page.getByRole("textbox", { name: "Edit transcript" });
    },
    change: typeInto("The walk starts at home, edited."),
    leave: () => page.getByRole("button", { name: "Library", exact: true }).click(),
    left: () => page.getByRole("region", { name: "Library" }).waitFor(),
  },
  {
    name: "the Library's Edit & teach",
    open: async () => {
      const library = page.getByRole("region", { name: "Library" });
      await library.getByText("A stored dictation to edit.").first().waitFor();
      await pressOpener(library, "Edit & teach");
      return library.getByRole("textbox", { name: "Edit transcript" });
    },
    change: typeInto("A stored dictation, edited."),
    leave: () => page.locator(".mt-titlebar").getByRole("button", { name: "Close", exact: true }).click(),
    left: async () => {
      await page.getByRole("region", { name: "Library" }).getByRole("textbox", { name: "Edit transcript" }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Close Library" }).click();
    },
  },
  {
    name: "the Dictionary's new term",
    open: async () => {
      await openSheet("dictionary");
      await pressOpener(sheetNamed("Personal Dictionary"), "Add term");
      return sheetNamed("Personal Dictionary").getByRole("textbox", { name: "Correct spelling *" });
    },
    change: typeInto("Okonkwo"),
    leave: () => sheetNamed("Personal Dictionary").getByRole("button", { name: "Close", exact: true }).click(),
    left: () => sheetNamed("Personal Dictionary").waitFor({ state: "detached" }),
  },
  {
    name: "the import review's choices",
    open: async () => {
      const words = path.join(server.folders.root, "walk-words.txt");
      fs.writeFileSync(words, "Okafor\nVasquez\n");
      await openSheet("dictionary");
      await sheetNamed("Personal Dictionary").getByRole("button", { name: "Import a word list" }).first().click();
      await eventually(async () => (await sim.dialogs()).open, (open) => open === 1);
      await sim.answerDialog(true, [words]);
      await sheetNamed("Import your vocabulary").getByRole("button", { name: "Import 2 terms" }).waitFor();
      // The review opens on itself, as a sheet does; its choices are reached with Tab.
      const choice = sheetNamed("Import your vocabulary").getByRole("switch", { name: "Include in recognition context" });
      await choice.focus();
      return choice;
    },
    change: (field) => field.click(),
    leave: () => sheetNamed("Import your vocabulary").getByRole("button", { name: "Close", exact: true }).click(),
    left: async () => {
      await sheetNamed("Import your vocabulary").waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await sheetNamed("Personal Dictionary").waitFor({ state: "detached" });
    },
  },
  {
    name: "Text Shortcuts' new shortcut",
    open: async () => {
      await openSheet("shortcuts");
      await pressOpener(sheetNamed("Text Shortcuts"), "Add shortcut");
      return sheetNamed("Text Shortcuts").getByRole("textbox", { name: "Trigger *" });
    },
    change: typeInto("/walk"),
    leave: () => sheetNamed("Text Shortcuts").getByRole("button", { name: "Close", exact: true }).click(),
    left: () => sheetNamed("Text Shortcuts").waitFor({ state: "detached" }),
  },
  {
    name: "Per-App's new mode",
    open: async () => {
      await settingsTab("Per-App");
      await pressOpener(sheetNamed("Settings"), "Add per-app mode");
      return sheetNamed("Settings").getByRole("combobox", { name: "Application name (as the system names it)" });
    },
    change: typeInto("Quillpad"),
    leave: () => sheetNamed("Settings").getByRole("tab", { name: "General", exact: true }).click(),
    left: () => sheetNamed("Settings").getByRole("tab", { name: "General", exact: true, selected: true }).waitFor(),
  },
  {
    name: "Backup's password",
    open: async () => {
      await settingsTab("Backup");
      await pressOpener(sheetNamed("Settings"), "Set Password");
      return sheetNamed("Settings").getByRole("textbox", { name: "New backup password" });
    },
    change: typeInto("correct horse"),
    leave: () => sheetNamed("Settings").getByRole("button", { name: "Done", exact: true }).click(),
    left: () => sheetNamed("Settings").waitFor({ state: "detached" }),
  },
  {
    name: "a new voice command",
    open: async () => {
      await settingsTab("Voice Commands");
      await pressOpener(sheetNamed("Settings"), "New Command");
      return sheetNamed("Settings").getByRole("textbox", { name: "Say" });
    },
    change: typeInto("sign off"),
    leave: () => sheetNamed("Settings").getByRole("button", { name: "Done", exact: true }).click(),
    left: () => sheetNamed("Settings").waitFor({ state: "detached" }),
  },
  {
    name: "a new template",
    open: async () => {
      await page.getByRole("button", { name: "Templates", exact: true }).click();
      await pressOpener(page.getByRole("region", { name: "Templates" }), "New template");
      return page.getByRole("textbox", { name: "Template name" });
    },
    change: typeInto("Discovery Request"),
    leave: () => page.getByRole("button", { name: "Stats", exact: true }).click(),
    left: async () => {
      await page.getByRole("button", { name: "Close Stats" }).waitFor();
      await page.getByRole("button", { name: "Close Stats" }).click();
    },
  },
];

const focusedIs = (field) => field.evaluate((el) => el === document.activeElement);

test("every form asks before its draft goes, by Escape and by every other way out", async () => {
  await sim.scriptAnswer("initialize_engine", null);
  const at = "2026-12-01T09:00:00Z";
  const record = { id: "walk-1", text: "A stored dictation to edit.", source: "dictation", duration_ms: 900, audio_length_secs: 1, created_at: at, updated_at: at, is_favorite: false, tags: [], target_app: "" };
  await sim.call("save_transcription", { record });
  await page.reload();
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  for (const form of FORMS) {
    const field = await form.open();
    await eventually(() => focusedIs(field), (yes) => yes).catch(async () => assert.fail(`${form.name}: focus did not land in the form's field but on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`));
    await form.change(field);
    const value = await field.evaluate((el) => el.value ?? el.getAttribute("aria-checked"));
    await page.keyboard.press("Escape");
    await question().getByText("Discard your changes?").waitFor();
    await eventually(() => question().getByRole("button", { name: "Keep editing" }).evaluate((el) => el === document.activeElement), (yes) => yes);
    await page.keyboard.press("Escape");
    await question().waitFor({ state: "detached" });
    await eventually(() => focusedIs(field), (yes) => yes).catch(() => assert.fail(`${form.name}: a second Escape left focus outside the field`));
    assert.equal(await field.evaluate((el) => el.value ?? el.getAttribute("aria-checked")), value, `${form.name}: keeping on lost the change`);
    await form.leave();
    await question().waitFor().catch(() => assert.fail(`${form.name}: its other way out did not ask`));
    await question().getByRole("button", { name: "Discard" }).click();
    await form.left();
  }
});
