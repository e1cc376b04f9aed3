// The Settings window in Chromium against the program on the simulated platform: its tabs by
// role, a saved microphone that is unplugged, live typing under the live preview, the speaker
// count and the speaker-label preparation, the hands-free answers, the shortcut capture and the
// Escape rules, the Backup tab, and screenshots of every tab and the voice-command editor.
// Only the speech-bound and backup answers are scripted.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { assertControlsLaidOut, eventually, keepScreenshot, launchChromium, screenshotFolder, startPageServer, testCommands } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const STORED_SETTINGS = {
  audioDevice: "Desk Headset",
  livePreview: false,
  liveTyping: true,
  speakerDiarization: true,
  speakerCount: 7,
};

let server;
let chromium;
let page;
let sim;

const dialog = () => page.getByRole("dialog", { name: "Settings" });
const tab = (name) => dialog().getByRole("tab", { name, exact: true });
const switchNamed = (name) => dialog().getByRole("switch", { name, exact: true });

async function openSettings() {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await dialog().waitFor();
}

// Opens the shortcut capture and returns it. The box must hold the focus once the click's own
// rendering is done: it used to take it a frame later, and a chord pressed in that frame went
// to the window instead (a test on a loaded machine pressed it there now and then).
async function openShortcutCapture() {
  const focused = await dialog()
    .getByRole("button", { name: "Change" })
    .evaluate(async (button) => {
      button.click();
      await new Promise((rendered) => queueMicrotask(rendered));
      return document.activeElement?.getAttribute("aria-label") ?? null;
    });
  assert.equal(focused, "Press your desired shortcut");
  return dialog().getByLabel("Press your desired shortcut");
}

async function closeSettings() {
  await dialog().getByRole("button", { name: "Done" }).click();
  await dialog().waitFor({ state: "detached" });
}

before(async () => {
  server = await startPageServer({
    prepare: (data) =>
      fs.writeFileSync(
        path.join(data, "web-storage.json"),
        JSON.stringify({ [STORE_KEY]: JSON.stringify({ state: { hasCompletedOnboarding: true, hasCompletedTour: true, settings: STORED_SETTINGS }, version: 0 }) }),
      ),
  });
  chromium = await launchChromium({ viewport: { width: 800, height: 740 } });
  sim = testCommands(await chromium.open(server.urls.overlay));
  await sim.microphones(["USB Microphone", "Built-in Microphone"]);
  await sim.scriptAnswer("initialize_engine", null);
  page = await chromium.context.newPage();
  await page.goto(server.urls.main);
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
});

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

describe("the General tab", () => {
  before(openSettings);
  after(closeSettings);

  test("lists its tabs by role, General chosen, and names the Appearance radio group", async () => {
    const names = await dialog().getByRole("tab").allTextContents();
    assert.deepEqual(names, ["General", "Transcription", "Text Shortcuts", "Voice Commands", "Per-App", "Backup", "Audit Log", "About"]);
    assert.equal(await tab("General").getAttribute("aria-selected"), "true");
    const appearance = dialog().getByRole("radiogroup", { name: "Appearance" });
    assert.equal(await appearance.getByRole("radio", { name: "Dark" }).isChecked(), true);
    await appearance.getByRole("radio", { name: "Light" }).check();
    assert.equal(await appearance.getByRole("radio", { name: "Dark" }).isChecked(), false);
  });

  test("a saved microphone that is unplugged shows selected as not connected", async () => {
    const select = dialog().getByRole("combobox", { name: "Microphone" });
    await eventually(() => select.locator("option").allTextContents(), (options) => options.length === 4);
    assert.deepEqual(await select.locator("option").allTextContents(), [
      "System Default",
      "Desk Headset (not connected)",
      "USB Microphone (Default)",
      "Built-in Microphone",
    ]);
    assert.equal(await select.inputValue(), "Desk Headset");
  });

  test("live typing is shown off and disabled while the live preview is off", async () => {
    const typing = switchNamed("Type words into the app as I speak");
    assert.equal(await typing.getAttribute("aria-checked"), "false");
    assert.equal(await typing.isDisabled(), true);
    await dialog().getByText("Turn on Show words while you speak to use this.").waitFor();
    await switchNamed("Show words while you speak").click();
    await eventually(() => typing.getAttribute("aria-checked"), (checked) => checked === "true");
    assert.equal(await typing.isDisabled(), false);
  });

  test("Escape while a shortcut is captured only ends the capture; the next Escape closes the window", async () => {
    const capture = await openShortcutCapture();
    await page.keyboard.press("Escape");
    await capture.waitFor({ state: "detached" });
    assert.equal(await dialog().isVisible(), true);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    // Escape was the window's: Home stays as it was and the window is not hidden.
    assert.equal((await sim.receivedCalls()).some((call) => call.command === "hide_window"), false);
    await openSettings();
  });

  test("the shortcut capture asks for a modifier, and ends when it loses the focus", async () => {
    const capture = await openShortcutCapture();
    await page.keyboard.press("KeyK");
    assert.equal(await dialog().getByRole("alert").count(), 1);
    await dialog().getByRole("tab", { name: "General" }).focus();
    await capture.waitFor({ state: "detached" });
    assert.equal(await dialog().getByRole("alert").count(), 0);
  });

  test("a shortcut the system refuses keeps the old one and shows the refusal", async () => {
    await sim.scriptError("change_global_shortcut", "That shortcut is in use by another app.");
    await openShortcutCapture();
    await page.keyboard.press("Control+Alt+KeyJ");
    await dialog().getByRole("alert").getByText("That shortcut is in use by another app.").waitFor();
    await page.keyboard.press("Escape");
    assert.deepEqual(await dialog().locator(".ob-kc").allTextContents(), ["Ctrl", "Shift", "Space"]);
  });

  test("a new shortcut that the system takes is kept", async () => {
    await openShortcutCapture();
    await page.keyboard.press("Control+Alt+KeyK");
    await dialog().getByRole("button", { name: "Change" }).waitFor();
    const calls = (await sim.receivedCalls()).filter((call) => call.command === "change_global_shortcut");
    assert.equal(calls.at(-1).args.shortcutStr, "Control+Alt+K");
    assert.deepEqual(await dialog().locator(".ob-kc").allTextContents(), ["Ctrl", "Alt", "K"]);
  });
});

describe("on a desktop that keeps keys to itself", () => {
  const action = (id, description, chord) => ({
    id,
    description,
    chord,
    trigger: null,
    command: `/opt/mt/marrowtindle --${id}`,
    swayLine: `bindsym Ctrl+Shift+space exec /opt/mt/marrowtindle --${id}`,
    hyprlandLine: `bind = CTRL SHIFT, space, exec, /opt/mt/marrowtindle --${id}`,
  });
  const note = "This desktop lets no program hear what you type in other apps.";
  const overlayNote = "This desktop gives the keyboard to every window it shows, so the recording overlay is not shown here.";
  // Each tab that shows it asks once; a scripted answer serves one call.
  const scriptRoads = () =>
    sim.scriptAnswer("get_hotkey_roads", {
      road: "binding",
      typedKeysNote: note,
      overlayNote,
      actions: [action("toggle-recording", "Start or stop a dictation", "CommandOrControl+Shift+Space"), action("quick-recall", "Open Quick Recall", "Ctrl+Alt+V")],
    });
  before(async () => {
    await scriptRoads();
    await openSettings();
  });
  after(closeSettings);

  test("General names each command to bind, with its copy button and the sway and Hyprland lines", async () => {
    const commands = dialog().locator(".mt-hotkey-command code");
    await commands.first().waitFor();
    assert.deepEqual(await commands.allTextContents(), [
      "/opt/mt/marrowtindle --toggle-recording",
      "bindsym Ctrl+Shift+space exec /opt/mt/marrowtindle --toggle-recording",
      "bind = CTRL SHIFT, space, exec, /opt/mt/marrowtindle --toggle-recording",
      "/opt/mt/marrowtindle --quick-recall",
      "bindsym Ctrl+Shift+space exec /opt/mt/marrowtindle --quick-recall",
      "bind = CTRL SHIFT, space, exec, /opt/mt/marrowtindle --quick-recall",
    ]);
    // The chord in the desktop's own notation, not the program's "CommandOrControl+Shift+Space".
    await dialog().getByText("Start or stop a dictation (Ctrl+Shift+Space):").waitFor();
    await dialog().getByRole("button", { name: "Copy the command: Open Quick Recall" }).click();
    await dialog().getByRole("button", { name: "Copy the command: Open Quick Recall" }).getByText("Copied").waitFor();
    assert.equal(await sim.clipboard(), "/opt/mt/marrowtindle --quick-recall");
    // No key is known to be bound yet: the shortcut is not said to work from any app.
    assert.deepEqual(await dialog().locator(".mt-settings-row-line").getByText("Start and stop dictation", { exact: true }).count(), 1);
    // Where a shown window takes the keyboard, Settings says the overlay does not show.
    await dialog().getByText(overlayNote).waitFor();
  });

  test("where the desktop's portal binds the keys, General names the keys the desktop reports", async () => {
    await closeSettings();
    await sim.scriptAnswer("get_hotkey_roads", {
      road: "portal",
      typedKeysNote: null,
      overlayNote: null,
      actions: [{ ...action("toggle-recording", "Start or stop a dictation", "Ctrl+Shift+Space"), trigger: "Press CTRL+SHIFT+space" }],
    });
    await openSettings();
    await dialog().getByText("Start or stop a dictation: Press CTRL+SHIFT+space.", { exact: false }).waitFor();
    assert.equal(await dialog().locator(".mt-hotkey-command").count(), 0);
    await dialog().getByText("Start and stop dictation from any app", { exact: true }).waitFor();
    assert.equal(await dialog().getByText("Recording overlay").count(), 0);
  });

  test("Global text expansion says why it cannot work here and cannot be switched on", async () => {
    await scriptRoads();
    await tab("Text Shortcuts").click();
    await dialog().getByText(note).waitFor();
    const expansion = switchNamed("Global text expansion");
    assert.equal(await expansion.getAttribute("aria-checked"), "false");
    assert.equal(await expansion.isDisabled(), true);
    await tab("General").click();
  });
});

describe("the Transcription tab", () => {
  before(async () => {
    await openSettings();
    await tab("Transcription").click();
  });
  after(closeSettings);

  test("a stored speaker count of 7 shows Auto", async () => {
    assert.equal(await dialog().getByRole("combobox", { name: "Number of speakers" }).inputValue(), "0");
  });

  test("speaker labels that are ready at once still show their preparation for at least 900 ms", async () => {
    const labels = switchNamed("Speaker labels");
    await labels.click();
    assert.equal(await labels.getAttribute("aria-checked"), "false");
    await sim.scriptAnswer("prepare_diarization_engine", null);
    const started = Date.now();
    await labels.click();
    await dialog().getByText("Preparing speaker labels...", { exact: false }).waitFor();
    await eventually(() => labels.getAttribute("aria-checked"), (checked) => checked === "true", { interval: 10 });
    assert.ok(Date.now() - started >= 900, `on after ${Date.now() - started} ms`);
    assert.equal(await dialog().getByText("Preparing speaker labels...", { exact: false }).count(), 0);
  });

  test("the language list starts with Auto-detect and its two groups", async () => {
    const select = dialog().getByRole("combobox", { name: "Language" });
    assert.equal(await select.locator("option").first().textContent(), "Auto-detect");
    assert.deepEqual(await select.locator("optgroup").evaluateAll((groups) => groups.map((g) => g.label)), ["Common", "All Languages"]);
    assert.equal(await select.locator("option").count(), 101);
  });
});

describe("the Per-App tab", () => {
  before(async () => {
    await openSettings();
    await tab("Per-App").click();
  });
  after(closeSettings);

  const addMode = async (name, label) => {
    await dialog().getByRole("button", { name: "Add per-app mode" }).click();
    await dialog().getByPlaceholder("e.g. Slack, Mail, Visual Studio Code").fill(name);
    await dialog().getByPlaceholder("e.g. Email, Chat, Code Editor").fill(label);
    await dialog().getByRole("button", { name: "Add Mode" }).click();
  };
  const storedModes = () =>
    page.evaluate((key) => JSON.parse(window.marrowtindle.storage.getItem(key)).state.appModes, STORE_KEY);

  test("the first flip creates the override, and Reset follows the default again", async () => {
    await addMode("Slack", "Chat");
    const fillers = switchNamed("Remove fillers in Chat");
    assert.equal(await fillers.getAttribute("aria-checked"), "false");
    await fillers.click();
    assert.equal(await fillers.getAttribute("aria-checked"), "true");
    assert.deepEqual((await storedModes())[0].overrides, { removeFillers: true });
    await dialog().getByText("1 override", { exact: true }).waitFor();
    await dialog().getByRole("button", { name: "Reset" }).click();
    assert.deepEqual((await storedModes())[0].overrides, {});
    assert.equal(await fillers.getAttribute("aria-checked"), "false");
  });

  test("adding a mode with an existing name replaces it and moves it to the end", async () => {
    await switchNamed("Auto-punctuate in Chat").click();
    await addMode("Mail", "");
    await addMode("Slack", "Team chat");
    const stored = await storedModes();
    assert.deepEqual(stored.map((mode) => [mode.appName, mode.label, mode.overrides]), [
      ["Mail", "Mail", {}],
      ["Slack", "Team chat", {}],
    ]);
  });
});

describe("the Audit Log tab", () => {
  before(openSettings);
  after(closeSettings);

  test("the footer's Audit opens Settings on the Audit Log tab", async () => {
    await closeSettings();
    await page.getByRole("button", { name: "Audit", exact: true }).click();
    await dialog().waitFor();
    assert.equal(await tab("Audit Log").getAttribute("aria-selected"), "true");
  });

  test("the About tab's privacy row opens it on the real, empty log: verified, nothing to export", async () => {
    await tab("About").click();
    await dialog().getByRole("button", { name: "Open Audit Log" }).click();
    assert.equal(await tab("Audit Log").getAttribute("aria-selected"), "true");
    await dialog().getByText("Audit chain verified, no tampering detected").waitFor();
    await dialog().getByText("No audit entries yet. Entries are recorded when you transcribe audio.").waitFor();
    assert.equal(await dialog().getByRole("button", { name: "Export CSV" }).isDisabled(), true);
    assert.equal(await dialog().getByRole("button", { name: "Export JSON" }).isDisabled(), true);
  });
});

describe("the Backup tab", () => {
  const PROTECTED = "This backup is protected by a backup password. Enter the password to restore it.";
  const WRONG = "That backup password is not correct for this file.";
  const STATUS = {
    is_available: true,
    backup_path: "/home/user/Backups",
    last_backup: null,
    backup_count: 0,
    password_protected: false,
    last_error: null,
    last_error_at: null,
    password_error: null,
    folder_custom: false,
  };
  const banner = (text) => dialog().getByText(text, { exact: true });
  const callsOf = async (command) => (await sim.receivedCalls()).filter((call) => call.command === command);
  // Clicks the button and answers the chooser it opens.
  const chooseAfter = async (button, paths) => {
    const seen = (await sim.dialogs()).shown.length;
    await dialog().getByRole("button", { name: button, exact: true }).click();
    await eventually(() => sim.dialogs(), (d) => d.open === 1 && d.shown.length > seen);
    await sim.answerDialog(true, paths);
    return (await sim.dialogs()).shown.at(-1);
  };

  before(async () => {
    // The window's own settings push (1 s after a change) takes these answers too.
    for (let i = 0; i < 20; i++) await sim.scriptAnswer("set_backup_settings", null);
    await sim.scriptAnswer("get_sync_status", STATUS);
    await openSettings();
    await tab("Backup").click();
    await dialog().getByText("/home/user/Backups (default)").waitFor();
  });
  after(closeSettings);

  test("automatic backup turns on only after a first backup succeeds, and goes through the settings push", async () => {
    const automatic = switchNamed("Back up automatically");
    const callsBefore = (await sim.receivedCalls()).length;
    await sim.scriptError("create_backup", "No backup folder is available.");
    await automatic.click();
    await banner("Backup failed: No backup folder is available.").waitFor();
    assert.equal(await automatic.getAttribute("aria-checked"), "false");
    await sim.scriptAnswer("create_backup", "/home/user/Backups/marrowtindle_backup_2026.lwb");
    await automatic.click();
    await banner("Backup saved to /home/user/Backups.").waitFor();
    assert.equal(await automatic.getAttribute("aria-checked"), "true");
    // Each backup follows a push of the whole settings record, made since the backup before it
    // (the main window's own calls, such as its first seeding of shortcuts, may come between).
    const calls = (await sim.receivedCalls()).slice(callsBefore);
    const backups = calls.flatMap((call, i) => (call.command === "create_backup" ? [i] : []));
    assert.equal(backups.length, 2);
    const pushes = [];
    let since = 0;
    for (const at of backups) {
      const push = calls.slice(since, at).findLastIndex((call) => call.command === "set_backup_settings");
      assert.notEqual(push, -1, `no settings push before backup call ${at}`);
      pushes.push(calls[since + push]);
      since = at + 1;
    }
    assert.equal(pushes[1].args.settings.settings.audioDevice, "Desk Headset");
    await automatic.click();
    assert.equal(await automatic.getAttribute("aria-checked"), "false");
  });

  test("the new password is checked in the page before it is sent", async () => {
    await dialog().getByRole("button", { name: "Set Password" }).click();
    const first = dialog().getByLabel("New backup password");
    await first.fill("short");
    await dialog().getByLabel("Type it again").fill("short");
    await dialog().getByRole("button", { name: "Save Password" }).click();
    await banner("Use a backup password of at least 8 characters.").waitFor();
    await first.fill("long enough");
    await dialog().getByLabel("Type it again").fill("long enougH");
    await page.keyboard.press("Enter");
    await banner("The two passwords do not match.").waitFor();
    assert.deepEqual(await callsOf("set_backup_password"), []);
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await first.waitFor({ state: "detached" });
  });

  test("a protected backup asks for its password, keeps asking after a wrong one and restores with the right one", async () => {
    await sim.scriptError("restore_backup", PROTECTED);
    const chooser = await chooseAfter("Import Backup", ["/home/user/Backups/old.lwb"]);
    assert.equal(chooser.title, "Select Backup File");
    const prompt = dialog().getByRole("group", { name: "Restore a protected backup" });
    await prompt.getByText(PROTECTED).waitFor();
    const field = prompt.getByLabel("Backup password");
    await eventually(() => field.evaluate((input) => input === document.activeElement), (focused) => focused);
    await sim.scriptError("restore_backup", WRONG);
    await field.fill("not it at all");
    await page.keyboard.press("Enter");
    await prompt.getByText(WRONG).waitFor();
    await sim.scriptAnswer("restore_backup", {
      transcriptions: 1,
      dictionary: 0,
      shortcuts: 0,
      learned_corrections: 0,
      settings: { settings: { theme: "light", audioDevice: "Their Mic", wakeWord: true }, appModes: [] },
    });
    await field.fill("the right one");
    await prompt.getByRole("button", { name: "Restore" }).click();
    await prompt.waitFor({ state: "detached" });
    await banner("Restored 1 transcription and your settings").waitFor();
    await dialog().getByText("Restart Marrowtindle to finish applying your restored settings.").waitFor();
    const restores = await callsOf("restore_backup");
    assert.deepEqual(restores.map((call) => call.args), [
      { backupPath: "/home/user/Backups/old.lwb", password: null },
      { backupPath: "/home/user/Backups/old.lwb", password: "not it at all" },
      { backupPath: "/home/user/Backups/old.lwb", password: "the right one" },
    ]);
    const stored = await page.evaluate((key) => JSON.parse(window.marrowtindle.storage.getItem(key)).state.settings, STORE_KEY);
    assert.deepEqual([stored.theme, stored.audioDevice, stored.wakeWord], ["light", "Desk Headset", false]);
  });

  test("an export file named without the extension gets .lwb added", async () => {
    await sim.scriptAnswer("export_transcriptions", "/home/user/Documents/all my data.lwb");
    const chooser = await chooseAfter("Export Data", ["/home/user/Documents/all my data"]);
    assert.equal(chooser.title, "Export Data");
    assert.deepEqual(chooser.filters, [{ name: "Backup Files", extensions: ["lwb"] }]);
    await banner("Exported to /home/user/Documents/all my data.lwb").waitFor();
    assert.deepEqual((await callsOf("export_transcriptions")).at(-1).args, { exportPath: "/home/user/Documents/all my data.lwb" });
  });

  test("a folder the back end refuses shows its sentence in the banner", async () => {
    await chooseAfter("Change", ["/nonexistent-marrowtindle-drive/Backups"]);
    await banner(
      "Could not use that folder: That folder is not available: /nonexistent-marrowtindle-drive/Backups was not " +
        "found. Create it first, or choose a folder that exists.",
    ).waitFor();
  });
});

describe("the Voice Commands tab", () => {
  test("no 21st step, and a phrase the program refuses keeps the editor open with the message", async () => {
    await openSettings();
    await tab("Voice Commands").click();
    await dialog().getByRole("button", { name: "New Command" }).click();
    const editor = dialog().locator("form.mt-voice-command-editor");
    const add = editor.getByRole("button", { name: "Add step" });
    for (let steps = 1; steps < 20; steps++) await add.click();
    assert.equal(await editor.locator(".mt-step").count(), 20);
    assert.ok(await add.isDisabled());
    await editor.getByRole("button", { name: "Cancel" }).click();

    await dialog().getByRole("button", { name: "New Command" }).click();
    await editor.getByPlaceholder("e.g., sign off").fill("Scratch that");
    await editor.getByRole("textbox", { name: "Step 1 text" }).fill("Kind regards");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.getByRole("alert").filter({ hasText: "\"scratch that\" is a built-in command." }).waitFor();
    assert.equal(await editor.getByPlaceholder("e.g., sign off").inputValue(), "Scratch that");
    assert.equal(await editor.getByRole("textbox", { name: "Step 1 text" }).inputValue(), "Kind regards");
    await editor.getByRole("button", { name: "Cancel" }).click();
    await closeSettings();
  });
});

describe("every tab's layout", () => {
  before(openSettings);
  after(closeSettings);

  test("fits the 680 by 520 sheet with no overlapping controls, and is kept as a screenshot", async () => {
    const folder = screenshotFolder();
    const sheet = await dialog().boundingBox();
    assert.deepEqual([sheet.width, sheet.height], [680, 520]);
    for (const name of await dialog().getByRole("tab").allTextContents()) {
      await tab(name).click();
      await dialog().screenshot({ path: path.join(folder, `settings-${name.toLowerCase().replace(/[^a-z]+/g, "-")}.png`) });
      await assertControlsLaidOut(dialog(), name, { bounds: sheet, clip: ".mt-settings-panel" });
    }
  });
});

describe("the voice-command editor's layout", () => {
  before(openSettings);
  after(closeSettings);

  test("the empty list, the editor, its refusal and the list fit the 680 by 520 sheet, kept as screenshots", async () => {
    const sheet = await dialog().boundingBox();
    const keep = (name) => keepScreenshot(page, dialog(), `voice-commands-${name}`, { bounds: sheet, clip: ".mt-settings-panel" });
    await tab("Voice Commands").click();
    await dialog().getByText("No voice commands yet").waitFor();
    await keep("empty");
    await dialog().getByRole("button", { name: "New Command" }).click();
    const editor = dialog().locator("form.mt-voice-command-editor");
    await editor.getByPlaceholder("e.g., sign off").fill("Scratch that");
    await editor.getByRole("textbox", { name: "Step 1 text" }).fill("Kind regards,");
    await editor.getByRole("button", { name: "Add step" }).click();
    await editor.getByRole("textbox", { name: "Step 2 text" }).fill("Dr Smith, Northfield Family Practice, 12 Harbour Road");
    await keep("editor");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.getByRole("alert").waitFor();
    await keep("editor-error");
    await editor.getByPlaceholder("e.g., sign off").fill("sign off Northfield");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached" });
    await dialog().getByText('"sign off Northfield"').waitFor();
    await keep("list");
  });
});

describe("Escape in a form inside Settings", () => {
  // Escape once closed the whole of Settings and dropped what was typed in its forms.
  test("closes the innermost form only, and asks before a changed form loses its draft", async () => {
    const question = () => dialog().getByRole("alertdialog", { name: "Unsaved changes" });
    const forms = [
      ["Voice Commands", "New Command", () => dialog().getByPlaceholder("e.g., sign off"), "sign off"],
      ["Per-App", "Add per-app mode", () => dialog().getByPlaceholder("e.g. Slack, Mail, Visual Studio Code"), "Slack"],
      ["Backup", "Set Password", () => dialog().getByLabel("New backup password"), "correct horse"],
    ];
    await openSettings();
    for (const [tabName, opener, field, typed] of forms) {
      await tab(tabName).click();
      // An Escape in the frame the form opens in closes it: the form once listened a frame late,
      // and that Escape did nothing.
      const formsLeft = await dialog()
        .getByRole("button", { name: opener })
        .evaluate(async (button) => {
          const openForms = () => document.querySelectorAll("[data-mt-draft-form]").length;
          const rendered = async () => {
            for (let turn = 0; turn < 20; turn++) await null;
          };
          button.click();
          await rendered();
          if (openForms() !== 1) return `${openForms()} forms open`;
          document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
          await rendered();
          return openForms();
        });
      assert.equal(formsLeft, 0, tabName);
      await dialog().getByRole("button", { name: opener }).click();
      // Unchanged: Escape closes the form and leaves Settings open.
      await field().waitFor();
      await field().focus();
      await page.keyboard.press("Escape");
      await field().waitFor({ state: "detached" });
      assert.equal(await dialog().count(), 1, tabName);

      await dialog().getByRole("button", { name: opener }).click();
      await field().fill(typed);
      await page.keyboard.press("Escape");
      await question().waitFor();
      assert.equal(await field().inputValue(), typed, tabName);
      // A second Escape answers "keep editing".
      await page.keyboard.press("Escape");
      await question().waitFor({ state: "detached" });
      assert.equal(await field().inputValue(), typed, tabName);
      await page.keyboard.press("Escape");
      await question().getByRole("button", { name: "Discard" }).click();
      await field().waitFor({ state: "detached" });
      assert.equal(await dialog().count(), 1, tabName);
    }
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });
});

describe("hands-free", () => {
  before(openSettings);
  after(closeSettings);

  test("a late answer of an outdated switch-on does not turn hands-free on", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let first = true;
    await page.route("**/invoke/set_wake_word_enabled", async (route) => {
      if (first) {
        first = false;
        await held;
      }
      await route.continue();
    });
    for (let i = 0; i < 4; i++) await sim.scriptAnswer("set_wake_word_enabled", true);
    const handsFree = switchNamed("Hands-free");
    await handsFree.click();
    await dialog().getByText("Getting hands-free ready. The first time takes about a minute.").waitFor();
    // The tray switches hands-free off while the switch-on is still under way.
    await sim.emitTo("main", "tray-toggle-wake-word", true);
    await eventually(() => sim.receivedCalls(), (calls) => calls.filter((c) => c.command === "set_wake_word_enabled" && c.args.enabled === false).length > 0);
    release();
    await eventually(() => handsFree.isDisabled(), (disabled) => !disabled);
    assert.equal(await handsFree.getAttribute("aria-checked"), "false");
    await page.unroute("**/invoke/set_wake_word_enabled");
  });
});

describe("the hands-free poll on the page's clock", () => {
  let timed;
  before(async () => {
    await page.close();
    await sim.scriptAnswer("initialize_engine", null);
    timed = await chromium.open(server.urls.main, { clock: Date.now() });
    page = timed;
    await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
    await openSettings();
  });

  test("from the 31st starting answer on, the row says hands-free is not listening", async () => {
    // The test answers the polls itself and holds the 31st: until it lets that one go, the page has
    // read exactly 30 answers, however many the clock's steps and the real time between them let
    // the page send (its clock runs on between steps).
    let polls = 0;
    let thirtyFirst;
    const held = new Promise((resolve) => (thirtyFirst = resolve));
    const starting = (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify("starting") });
    await timed.route("**/invoke/get_wake_word_status", (route) => {
      polls += 1;
      if (polls === 31) thirtyFirst(route);
      else void starting(route);
    });
    for (let i = 0; i < 3; i++) await sim.scriptAnswer("set_wake_word_enabled", true);
    await switchNamed("Hands-free").click();
    await eventually(() => switchNamed("Hands-free").getAttribute("aria-checked"), (checked) => checked === "true");
    const stuck = dialog().getByText("Hands-free is on but not listening. Turn it off and on again.");
    await eventually(
      async () => {
        assert.equal(await stuck.count(), 0, `after ${polls} answers`);
        await timed.clock.runFor(2000);
        return polls;
      },
      (sent) => sent >= 31,
    );
    const held31st = await held;
    assert.equal(polls, 31, "the page polled again before the 31st answer");
    assert.equal(await stuck.count(), 0);
    await starting(held31st);
    await stuck.waitFor();
    await timed.unroute("**/invoke/get_wake_word_status");
  });
});
