// The Templates view in Chromium against the program on the simulated platform: the hot key
// stops the recording section, "scratch that" keeps the section's text, and re-recording a
// section discards an edit of the document. The takes' answers are scripted. Screenshots of
// the view at both window heights keep its layout checked.

import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";

import { keepScreenshot, openBootedMainWindow } from "./page_host_support.mjs";

let server;
let endTest;
let chromium;
let sim;
let page;

const view = () => page.getByRole("region", { name: "Templates" });
const section = (label) => view().locator(".tp-section").filter({ hasText: label });

async function recordSection(label, answer, { byHotKey = false } = {}) {
  await sim.scriptAnswer("start_recording", null);
  await section(label).getByRole("button", { name: new RegExp(`^(Record|Re-record) ${label}$`) }).click();
  await section(label).getByText("Recording, tap to stop").waitFor();
  await sim.scriptAnswer("stop_recording_and_transcribe", answer);
  if (byHotKey) await sim.emitTo("main", "global-toggle-recording", null);
  else await section(label).getByRole("button", { name: `Stop recording ${label}` }).click();
  await section(label).getByText("Recording, tap to stop").waitFor({ state: "detached" });
  await section(label).getByText("Transcribing...").waitFor({ state: "detached" });
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow("brackenmoor-storage"));
  await page.getByRole("button", { name: "Templates", exact: true }).click();
  await view().getByRole("button", { name: /^SOAP Note/ }).click();
});

afterEach(() => endTest());

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

describe("a template's sections", () => {
  test("the hot key stops the recording section, which takes the text", async () => {
    await recordSection("Subjective", { text: "Dry cough for three days." }, { byHotKey: true });
    await section("Subjective").getByText("Dry cough for three days.").waitFor();
    const stops = (await sim.receivedCalls()).filter((call) => call.command === "stop_recording_and_transcribe");
    assert.equal(stops.at(-1).args.speakerDiarization, false);
  });

  test("while a section records the window stays in the view", async () => {
    await sim.scriptAnswer("start_recording", null);
    await section("Plan").getByRole("button", { name: "Record Plan" }).click();
    await section("Plan").getByText("Recording, tap to stop").waitFor();
    await page.getByRole("button", { name: "Recording a template section" }).click();
    await page.locator(".mt-toast").filter({ hasText: "Finish the current template section first" }).waitFor();
    assert.equal(await section("Subjective").getByRole("button", { name: "Re-record Subjective" }).isDisabled(), true);
    await sim.scriptAnswer("stop_recording_and_transcribe", { text: "Rest and fluids." });
    await section("Plan").getByRole("button", { name: "Stop recording Plan" }).click();
    await section("Plan").getByText("Rest and fluids.").waitFor();
  });

  test('"scratch that" keeps the section\'s text and says why', async () => {
    await recordSection("Subjective", { text: "", scratch_command: true });
    await section("Subjective").getByText('"Scratch that" works with the dictation shortcut. Nothing was changed here.').waitFor();
    await section("Subjective").getByText("Dry cough for three days.").waitFor();
  });

  test("re-recording a section after an edit of the document rebuilds it without the edit", async () => {
    await view().getByRole("button", { name: "Assemble Document" }).click();
    const documentText = view().locator(".tp-document-text");
    assert.equal(await documentText.textContent(), "SOAP Note\n\nSubjective:\nDry cough for three days.\n\nPlan:\nRest and fluids.");
    await view().getByRole("button", { name: "Edit", exact: true }).click();
    await view().getByRole("textbox", { name: "Edit assembled document" }).fill("My own words.");
    await view().getByRole("button", { name: "Save edits" }).click();
    assert.equal(await documentText.textContent(), "My own words.");
    await view().getByText("Revert to sections").waitFor();
    await recordSection("Subjective", { text: "Wet cough." });
    assert.equal(await documentText.textContent(), "SOAP Note\n\nSubjective:\nWet cough.\n\nPlan:\nRest and fluids.");
    assert.equal(await view().getByText("Revert to sections").count(), 0);
    await view().getByText("2/4 sections completed").waitFor();
  });
});

describe("the layout", () => {
  test("the list, a new template, a template's sections while one records, and its document fit 800 by 740 and 800 by 600, kept as screenshots", async () => {
    try {
      for (const size of [{ width: 800, height: 740 }, { width: 800, height: 600 }]) {
        await page.setViewportSize(size);
        const keep = (name) => keepScreenshot(page, view(), `templates-${name}-${size.height}`, { bounds: { x: 0, y: 0, ...size }, clip: ".tp", oneLine: ".tp-head h2" });
        await view().getByRole("heading", { name: "SOAP Note" }).waitFor();
        await keep("document");
        await view().getByRole("button", { name: "‹ Templates" }).click();
        await view().getByRole("heading", { name: "Dictation Templates" }).waitFor();
        await keep("list");
        await view().getByRole("button", { name: "New template" }).click();
        await view().getByRole("textbox", { name: "Template name" }).fill("Discovery request for the Northfield matter, with every section");
        await keep("new");
        await view().getByRole("button", { name: "Cancel" }).click();
        await view().getByRole("button", { name: /^SOAP Note/ }).click();
        await sim.scriptAnswer("start_recording", null);
        await section("Objective").getByRole("button", { name: /^(Record|Re-record) Objective$/ }).click();
        await section("Objective").getByText("Recording, tap to stop").waitFor();
        await keep("recording");
        await sim.scriptAnswer("stop_recording_and_transcribe", { text: "Temperature 37.1, chest clear on both sides." });
        await section("Objective").getByRole("button", { name: "Stop recording Objective" }).click();
        await section("Objective").getByText("Temperature 37.1, chest clear on both sides.").waitFor();
        await view().getByRole("button", { name: "Assemble Document" }).click();
        await view().locator(".tp-document-text").waitFor();
      }
    } finally {
      await page.setViewportSize({ width: 800, height: 740 });
    }
  });
});

describe("a new template's form", () => {
  // Escape once left the view for Home and dropped the half-written template.
  test("Escape asks before the typed template goes, and the view stays", async () => {
    if (await view().getByRole("button", { name: "‹ Templates" }).count()) await view().getByRole("button", { name: "‹ Templates" }).click();
    await view().getByRole("button", { name: "New template" }).click();
    const name = view().getByRole("textbox", { name: "Template name" });
    await name.fill("Referral letter");
    await page.keyboard.press("Escape");
    const question = view().getByRole("alertdialog", { name: "Unsaved changes" });
    await question.waitFor();
    assert.equal(await name.inputValue(), "Referral letter");
    await question.getByRole("button", { name: "Keep editing" }).click();
    await question.waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await question.getByRole("button", { name: "Discard" }).click();
    await name.waitFor({ state: "detached" });
    await view().getByRole("heading", { name: "Dictation Templates" }).waitFor();
    // With no form open, Escape goes Home as before.
    await page.keyboard.press("Escape");
    await view().waitFor({ state: "detached" });
  });
});
