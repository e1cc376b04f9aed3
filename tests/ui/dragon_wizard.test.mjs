// The Dragon switch wizard in Chromium against the program's own Dragon and word-list import
// bodies on the simulated platform: files dropped together, an import undone after an edit, a
// ".dat" file's advice, Escape left to the wizard over the help centre and over Settings, and
// the main window's drops held back while the wizard is open; screenshots of the five steps,
// wide and narrow, with their layout checked.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { eventually, keepSheetScreenshot, openBootedMainWindow, pageCaughtUp } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";

const COMMANDS_XML = `<?xml version="1.0" encoding="utf-8"?>
<MyCommands><Commands type="global">
<Command name="sign off"><contents type="TEXT-GRAPHICS"></contents><TEXT><![CDATA[Kind regards, Dr Smith]]></TEXT></Command>
<Command name="next field"><contents type="DVC_SCRIPT"><![CDATA[SendKeys "{Tab}"]]></contents></Command>
</Commands></MyCommands>`;
const WORDS_XML = `<?xml version="1.0" encoding="utf-8"?>
<WordExport><Word name="Okafor"/><Word name="Vasquez"/></WordExport>`;

let server;
let endTest;
let chromium;
let page;
let sim;
let folder;

const wizard = () => page.getByRole("dialog", { name: "Switch from Dragon" });
const help = () => page.getByRole("dialog", { name: "Help" });

async function openWizard() {
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: {} })));
  await help().getByRole("navigation", { name: "Help sections" }).getByRole("button", { name: /Switching from Dragon/ }).click();
  await help().getByRole("button", { name: "Switch from Dragon" }).click();
  await wizard().waitFor();
}

async function toChooseFiles() {
  await wizard().getByRole("button", { name: "Next" }).click();
  await wizard().getByRole("button", { name: "Next" }).click();
  await wizard().getByText("Drop your Dragon files here").waitFor();
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
  folder = fs.mkdtempSync(path.join(server.folders.root, "dragon-"));
  fs.writeFileSync(path.join(folder, "MyCommands.xml"), COMMANDS_XML);
  fs.writeFileSync(path.join(folder, "words.xml"), WORDS_XML);
  fs.writeFileSync(path.join(folder, "old.dat"), "\u0000\u0001binary");
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("a word-list XML and a commands XML dropped together keep both; an edited import is undone whole", async () => {
  await openWizard();
  await toChooseFiles();
  await sim.dropFiles("main", [path.join(folder, "MyCommands.xml"), path.join(folder, "words.xml")]);
  await wizard().getByRole("region", { name: "Vocabulary" }).getByText(/words\.xml · 2 new words/).waitFor();
  await wizard().getByRole("region", { name: "Commands" }).getByText(/MyCommands\.xml · 1 auto-text, 1 command/).waitFor();

  await wizard().getByRole("button", { name: "Next" }).click();
  await wizard().getByRole("tab", { name: "Text shortcuts (1)", selected: true }).waitFor();
  await wizard().getByText("The import button adds text shortcuts and voice commands only.", { exact: false }).waitFor();
  await wizard().getByRole("button", { name: /^Import 1 text shortcut/ }).click();
  await wizard().getByText(/^Added 1 text shortcut and \d voice commands?\.$/).waitFor();
  await wizard().getByText("Words are not part of this undo.", { exact: false }).waitFor();

  // The user edits the imported shortcut; the undo still takes it out.
  const [imported] = (await sim.call("get_expander_snippets")).filter((s) => s.expansion === "Kind regards, Dr Smith");
  await sim.call("update_expander_snippet", { ...imported, expansion: "Edited since", caseSensitive: imported.case_sensitive, spokenName: imported.spoken_name ?? "" });
  await wizard().getByRole("button", { name: "Undo this import" }).click();
  await wizard().getByRole("button", { name: "Remove the text shortcuts and voice commands this import added" }).click();
  await wizard().getByText(/^Removed 1 text shortcut and \d voice commands?\. Your shortcuts and commands are as they were before this import\.$/).waitFor();
  assert.equal((await sim.call("get_expander_snippets")).filter((s) => s.id === imported.id).length, 0);

  await wizard().getByRole("button", { name: "Close", exact: true }).and(page.locator(".primary")).click();
  await wizard().waitFor({ state: "detached" });
  await eventually(async () => (await sim.receivedCalls()).map((c) => c.command), (calls) => calls.includes("dragon_import_cancel") && calls.includes("vocab_import_cancel"));
  await page.keyboard.press("Escape");
  await help().waitFor({ state: "detached" });
});

test("a .dat commands file gives the back end's advice and no commands file; Escape closes the wizard, not the help centre", async () => {
  await openWizard();
  await toChooseFiles();
  await sim.dropFiles("main", [path.join(folder, "old.dat")]);
  await wizard().getByRole("status").filter({ hasText: "old.dat: This looks like a Dragon commands file in Dragon's own DAT format" }).waitFor();
  await wizard().getByRole("region", { name: "Commands" }).getByText("No file chosen").waitFor();
  assert.ok(await wizard().getByRole("button", { name: "Next" }).isDisabled());

  await page.keyboard.press("Escape");
  await wizard().waitFor({ state: "detached" });
  await help().waitFor();
  await page.keyboard.press("Escape");
  await help().waitFor({ state: "detached" });
  chromium.assertNoPolicyViolations();
});

test("the main window opens the wizard over Settings: Escape closes the wizard alone, and a drop imports nothing", async () => {
  const settings = page.getByRole("dialog", { name: "Settings" });
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await settings.getByRole("tab", { name: "Backup" }).click();
  await settings.getByRole("button", { name: "Switch from Dragon", exact: true }).click();
  await wizard().waitFor();
  const before = (await sim.receivedCalls()).length;
  await sim.dropFiles("main", [path.join(folder, "note.mp3")]);
  await pageCaughtUp(page, "main"); // the drop has reached the page while the wizard is open
  await page.keyboard.press("Escape");
  await wizard().waitFor({ state: "detached" });
  assert.equal(await settings.isVisible(), true);
  const since = (await sim.receivedCalls()).slice(before).map((call) => call.command);
  assert.ok(!since.includes("transcribe_file") && !since.includes("hide_window"), since.join(" "));
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
});

test("the five steps fit the sheet at 800 and under the narrow width of 560, kept as screenshots", async () => {
  const next = () => wizard().getByRole("button", { name: "Next" }).click();
  try {
    for (const [width, size] of [[800, [760, 640]], [540, [524, 640]]]) {
      await page.setViewportSize({ width, height: 740 });
      const keep = (name) => keepSheetScreenshot(page, wizard(), `dragon-${name}-${width}`, size);
      await page.evaluate(() => window.dispatchEvent(new CustomEvent("mt-open-sheet", { detail: { sheet: "dragonWizard" } })));
      await wizard().getByText("Step 1 of 5").waitFor();
      await keep("welcome");
      await next();
      await wizard().getByText("Step 2 of 5").waitFor();
      await keep("export");
      await next();
      await sim.dropFiles("main", [path.join(folder, "MyCommands.xml"), path.join(folder, "words.xml")]);
      await wizard().getByRole("region", { name: "Commands" }).getByText(/MyCommands\.xml · /).waitFor();
      await wizard().getByRole("region", { name: "Vocabulary" }).getByText(/words\.xml · /).waitFor();
      await keep("choose-files");
      await next();
      await wizard().getByRole("tab", { name: /^Text shortcuts/, selected: true }).waitFor();
      await keep("review");
      await wizard().getByRole("tab", { name: /^Not brought across/ }).click();
      await keep("review-not-brought-across");
      await wizard().getByRole("button", { name: width < 560 ? "Import selected" : /^Import 1 text shortcut/ }).click();
      await wizard().getByText(/^Added 1 text shortcut/).waitFor();
      await keep("done");
      // Undone, so that the next round finds the same files new.
      await wizard().getByRole("button", { name: "Undo this import" }).click();
      await wizard().getByRole("button", { name: "Remove the text shortcuts and voice commands this import added" }).click();
      await wizard().getByText(/^Removed 1 text shortcut/).waitFor();
      await wizard().getByRole("button", { name: "Close", exact: true }).and(page.locator(".primary")).click();
      await wizard().waitFor({ state: "detached" });
    }
  } finally {
    await page.setViewportSize({ width: 800, height: 740 });
  }
});
