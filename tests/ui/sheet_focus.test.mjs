// The keyboard in the main window's sheets: a sheet opened from the keyboard takes focus, Tab
// and Shift+Tab stay inside it, the window behind it is inert (Enter cannot start a recording
// there), and closing it gives focus back to the control that opened it.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { openBootedMainWindow } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";

let server;
let chromium;
let page;

before(async () => {
  ({ server, chromium, page } = await openBootedMainWindow(STORE_KEY));
});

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
    await page.waitForFunction((label) => document.activeElement?.getAttribute("aria-label") === label, sheet.opener);
    assert.equal(await record.evaluate((el) => el.closest("[inert]") !== null), false);
  });
}

test("a sheet opened over another keeps Tab in the newest and gives focus back to the one beneath", async () => {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.waitFor();
  const help = settings.getByRole("button", { name: /^Help: / }).first();
  const helpLabel = await help.getAttribute("aria-label");
  await help.focus();
  await page.keyboard.press("Enter");
  const helpSheet = page.getByRole("dialog", { name: "Help" });
  await helpSheet.waitFor();
  await assertTabStaysIn("Help");
  await page.keyboard.press("Escape");
  await helpSheet.waitFor({ state: "detached" });
  await page.waitForFunction((label) => document.activeElement?.getAttribute("aria-label") === label, helpLabel);
  await assertTabStaysIn("Settings");
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
});
