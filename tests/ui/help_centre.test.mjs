// The help centre in Chromium against the program on the simulated platform: requests by topic,
// the keys, search, the video manifest and card, and the support report section. Answers that
// need the network or the support back end are scripted.

import assert from "node:assert/strict";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { assertControlsLaidOut, eventually, openBootedMainWindow, screenshotFolder } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const REPORT = { text: "Support report\nVersion 1.6.94", file_name: "report-today.txt", subject: "Help me", support_email: "help@example.org" };

let server;
let endTest;
let chromium;
let page;
let sim;

const sheet = () => page.getByRole("dialog", { name: "Help" });
const searchBox = () => sheet().getByRole("searchbox", { name: "Search help" });
const callsOf = async (name) => (await sim.receivedCalls()).filter((call) => call.command === name);

async function openHelp(detail = {}) {
  await page.evaluate((request) => window.dispatchEvent(new CustomEvent("mt-open-help", { detail: request })), detail);
  await sheet().waitFor();
}

// The address carries a fragment: a second goto would not load the page again. Every boot makes
// full passes over the built-in terms; the test waits for them to end (the starter shortcuts come
// after them), or the passes of boots a few seconds apart pile up behind the database under the
// sanitizers.
async function freshPage() {
  const booted = (await callsOf("seed_preloaded_snippets")).length;
  await page.reload();
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  await eventually(() => callsOf("seed_preloaded_snippets"), (calls) => calls.length > booted, { timeout: 60000 });
}

// The first boot fills the built-in terms, which holds the database for a long while under the
// sanitizers; the tests start once it is done, so that no later reload waits behind it.
before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY));
});

afterEach(() => endTest());

beforeEach(async () => {
  await sim.scriptAnswer("initialize_engine", null);
  await freshPage();
});

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

describe("navigation and keys", () => {
  test("the title bar's Help opens the first section; Esc clears a search, then closes; Ctrl+F focuses", async () => {
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await sheet().getByRole("heading", { name: "Getting started", level: 1 }).waitFor();
    await page.keyboard.press("Control+f");
    assert.equal(await searchBox().evaluate((box) => box === document.activeElement), true);
    await page.keyboard.type("report");
    await sheet().getByText(/guides? for "report"/).waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await searchBox().inputValue(), "");
    assert.equal(await sheet().count(), 1);
    await page.keyboard.press("Escape");
    await sheet().waitFor({ state: "detached" });
  });

  test("Enter opens the first hit, and a search with no hit offers all platforms", async () => {
    await openHelp();
    await searchBox().fill("support report");
    await page.keyboard.press("Enter");
    await sheet().getByRole("heading", { name: "Send a support report", level: 1 }).waitFor();
    await searchBox().fill("zzqx");
    await sheet().getByText("No guides match. Try fewer or different words.").waitFor();
    await sheet().getByRole("button", { name: "Search guides for all platforms" }).click();
    assert.equal(await sheet().getByRole("combobox", { name: "Platform" }).inputValue(), "all");
    assert.equal(await sheet().getByRole("button", { name: "Search guides for all platforms" }).count(), 0);
  });
});

describe("the Tour button", () => {
  test("Tour closes the sheet and replays the guided tour without the practice box; the narrow sheet has none", async () => {
    await openHelp();
    await sheet().getByRole("button", { name: "Tour" }).click();
    await sheet().waitFor({ state: "detached" });
    await page.locator(".tour-card").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".tour-card").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog", { name: "Try it here" }).count(), 0);
    await page.setViewportSize({ width: 600, height: 740 });
    try {
      await openHelp();
      await sheet().getByRole("combobox", { name: "Section" }).waitFor();
      assert.equal(await sheet().getByRole("button", { name: "Tour" }).count(), 0);
    } finally {
      await page.setViewportSize({ width: 800, height: 740 });
    }
  });
});

describe("filters and guide bodies", () => {
  test("Help starts on this computer's Linux guides, and leaving a Windows-only guide for Mac moves to the first shown section", async () => {
    await openHelp();
    const platform = sheet().getByRole("combobox", { name: "Platform" });
    assert.equal(await platform.inputValue(), "linux");
    assert.equal(await platform.locator("option:checked").textContent(), "Linux (this computer)");
    const sections = sheet().getByRole("navigation", { name: "Help sections" });
    await sections.getByRole("button", { name: /^Linux/ }).waitFor();
    assert.equal(await sections.getByRole("button", { name: /^Windows/ }).count(), 0);
    // A Windows guide is neither listed nor offered while Linux is chosen.
    await searchBox().fill("processor only");
    assert.equal(await sheet().getByText("Use the processor only").count(), 0);
    await searchBox().fill("");
    await platform.selectOption("windows");
    await openHelp({ guide: "windows/windows-processor-only" });
    await sheet().getByRole("heading", { name: "Use the processor only", level: 1 }).waitFor();
    await sheet().getByRole("combobox", { name: "Platform" }).selectOption("mac");
    await sheet().getByRole("heading", { name: "Getting started", level: 1 }).waitFor();
    assert.equal(await sheet().getByRole("navigation", { name: "Help sections" }).getByRole("button", { name: /^Windows/ }).count(), 0);
  });

  test("guide bodies are real headings, tables and key caps", async () => {
    await openHelp({ topic: "support-report" });
    const article = sheet().getByRole("article");
    await article.getByRole("heading", { name: "Step by step", level: 2 }).waitFor();
    assert.equal(await article.locator("h2#h-step-by-step").count(), 1);
    assert.ok((await article.locator("kbd").allTextContents()).includes("Ctrl"));
    await openHelp({ guide: "voice-commands/command-list" });
    await sheet().getByRole("cell", { name: '"new line" or "next line"' }).waitFor();
    await sheet().getByText("You have not made any yet.").waitFor();
  });
});

// "Your first dictation" named Ctrl Shift Space after the user had set another shortcut.
test("the guides that name the dictation shortcut show the one the user has set", async () => {
  // Stored through the main page, and read back in the overlay's page once the back end has it.
  const setHotkey = async (hotkey) => {
    await page.evaluate(
      ([key, value]) => {
        const stored = JSON.parse(window.marrowtindle.storage.getItem(key));
        stored.state.settings = { ...(stored.state.settings ?? {}), hotkey: value };
        window.marrowtindle.storage.setItem(key, JSON.stringify(stored));
      },
      [STORE_KEY, hotkey],
    );
    const storedHotkey = () => sim.page.evaluate((key) => JSON.parse(window.marrowtindle.storage.getItem(key) ?? "{}").state?.settings?.hotkey, STORE_KEY);
    await eventually(storedHotkey, (value) => value === hotkey);
  };
  await setHotkey("CommandOrControl+Alt+D");
  await sim.scriptAnswer("initialize_engine", null);
  await freshPage();
  try {
    for (const guide of ["getting-started/first-dictation", "dictation/hotkey-dictation", "windows/windows-shortcuts"]) {
      // The Windows guide shows once the filter takes every platform (this computer is Linux).
      if (guide.startsWith("windows/")) await sheet().getByRole("combobox", { name: "Platform" }).selectOption("all");
      await openHelp({ guide });
      const step = sheet().getByRole("article").getByRole("listitem").filter({ hasText: /dictation shortcut/ }).first();
      assert.deepEqual(await step.locator("kbd").allTextContents(), ["Ctrl", "Alt", "D"], guide);
    }
  } finally {
    await setHotkey("CommandOrControl+Shift+Space");
  }
});

describe("screenshots", () => {
  // Keeps a picture of the sheet and checks that its controls neither overlap nor leave it.
  const keep = async (name) => {
    await page.screenshot({ path: path.join(screenshotFolder(), `help-${name}.png`) });
    // Results and guides scroll inside the main pane, under the footer.
    await assertControlsLaidOut(sheet(), name, { clip: ".help-main" });
  };

  test("a section, a guide with tables and call-outs, search results and the report section, wide and narrow", async () => {
    await openHelp();
    await sheet().getByRole("heading", { name: "Getting started", level: 1 }).waitFor();
    await keep("section");
    await openHelp({ guide: "switching-from-dragon/dragon-vocabulary" });
    await sheet().getByRole("heading", { name: "Bring your Dragon vocabulary", level: 1 }).waitFor();
    await sheet().getByRole("table").first().waitFor();
    await keep("guide-with-table-and-tip");
    await searchBox().fill("report");
    await sheet().getByText(/guides? for "report"/).waitFor();
    await keep("search-results");
    await openHelp({ topic: "support-report" });
    await sheet().getByRole("heading", { name: "Step by step", level: 2 }).waitFor();
    await keep("support-report");
    await page.setViewportSize({ width: 600, height: 740 });
    try {
      await openHelp({ guide: "voice-commands/command-list" });
      await sheet().getByRole("combobox", { name: "Section" }).waitFor();
      await keep("narrow-guide");
    } finally {
      await page.setViewportSize({ width: 800, height: 740 });
    }
  });
});

describe("the support report section", () => {
  test('the topic "support-report" opens the guide with the report first; a built report clears the notice', async () => {
    await sim.scriptAnswer("build_support_report", REPORT);
    await openHelp({ topic: "support-report" });
    const report = sheet().getByRole("textbox", { name: "Support report preview" });
    await eventually(() => report.inputValue(), (value) => value === REPORT.text);
    const [build] = await callsOf("build_support_report");
    assert.equal(build.args.context.edition, "healthcare");
    assert.equal(build.args.context.settings.livePreview, "on");
    assert.equal(build.args.context.settings.microphoneChosen, "system default");
    await eventually(() => callsOf("dismiss_unclean_exit_notice"), (calls) => calls.length > 0);
    // The report section comes before the guide's own body.
    const order = await sheet().locator("article > *").evaluateAll((nodes) => nodes.map((node) => node.className || node.tagName));
    assert.ok(order.indexOf("help-report") < order.indexOf("H2"));
  });

  test("a command that is not built yet shows its text in the error box", async () => {
    await sim.scriptError("build_support_report", "This feature is not available yet.");
    await openHelp({ topic: "support-report" });
    await sheet().getByRole("alert").getByText("This feature is not available yet.").waitFor();
    assert.equal(await sheet().getByRole("button", { name: "Copy report" }).isDisabled(), true);
    assert.equal(await sheet().getByRole("button", { name: "Save as file" }).isDisabled(), true);
  });

  test("copy, save, logs and mail say what happened", async () => {
    await sim.scriptAnswer("build_support_report", REPORT);
    await openHelp({ topic: "support-report" });
    const status = sheet().getByRole("status").filter({ hasText: /./ });
    const note = (text) => sheet().locator(".help-report-note").getByText(text, { exact: true }).waitFor();
    await eventually(() => sheet().getByRole("textbox", { name: "Support report preview" }).inputValue(), (v) => v === REPORT.text);

    await sheet().getByRole("button", { name: "Copy report" }).click();
    await note("Report copied. Paste it into an email to support.");
    assert.equal(await sim.clipboard(), REPORT.text);

    await sim.scriptAnswer("save_support_report", null);
    await sheet().getByRole("button", { name: "Save as file" }).click();
    await eventually(() => sim.dialogs(), (dialogs) => dialogs.open > 0);
    await sim.answerDialog(true, [path.join(server.folders.root, "home", "report.txt")]);
    await note("Report saved. Attach the file to an email to support.");
    const [save] = await callsOf("save_support_report");
    assert.equal(save.args.content, REPORT.text);

    await sim.scriptError("open_logs_folder", "The log folder is missing.");
    await sheet().getByRole("button", { name: "Open logs folder" }).click();
    await note("The log folder is missing.");
    await sim.scriptAnswer("open_logs_folder", null);
    await sheet().getByRole("button", { name: "Open logs folder" }).click();
    await note("The log folder is open.");

    await sheet().getByRole("button", { name: "Email support" }).click();
    await note("Your mail app should open. Press Copy report first if you have not, then paste it into the message.");
    const spawned = await sim.spawned();
    const mail = JSON.stringify(spawned);
    assert.match(mail, /mailto:help@example\.org\?subject=Help%20me/);
    assert.ok(!mail.includes("Version%201.6.94"), "the mail does not carry the report");
    assert.ok(status);
  });
});

// Thirty seconds of silence as a WAV file, handed to the player as a blob address the page's
// policy admits; an address on the page's own server that does not exist fails like an expired one.
async function silentVideoAddress() {
  return page.evaluate(() => {
    const rate = 8000;
    const samples = rate * 30;
    const bytes = new Uint8Array(44 + samples).fill(128);
    const view = new DataView(bytes.buffer);
    const text = (at, value) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
    text(0, "RIFF");
    view.setUint32(4, 36 + samples, true);
    text(8, "WAVEfmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, 1, true);
    view.setUint32(24, rate, true);
    view.setUint32(28, rate, true);
    view.setUint16(32, 1, true);
    view.setUint16(34, 8, true);
    text(36, "data");
    view.setUint32(40, samples, true);
    return URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
  });
}

describe("videos", () => {
  test("an expired address is asked again and resumes at the same second; three retries in a row end in the generic message", async () => {
    const video = { id: "paste-problems", title: "Fixing a paste", duration: 75, editions: ["all"], platforms: ["all"] };
    await sim.scriptAnswer("help_manifest", { manifest: { videos: [video] }, offline: false });
    await openHelp({ guide: "troubleshooting/paste-problems" });
    await sheet().getByText("Fixing a paste · 1:15").waitFor();
    const first = await silentVideoAddress();
    const second = await silentVideoAddress();
    await sim.scriptAnswer("help_video_url", { url: first, posterUrl: "", expiresAt: "2026-12-15T23:00:00Z" });
    await sim.scriptAnswer("help_video_url", { url: second, posterUrl: "", expiresAt: "2026-12-15T23:05:00Z" });
    await sheet().getByRole("button", { name: "Watch the video" }).click();
    const player = sheet().locator("video.help-player");
    await eventually(() => player.evaluate((v) => v.src), (src) => src === first);
    const [ask] = await callsOf("help_video_url");
    assert.deepEqual(ask.args, { id: "paste-problems", edition: "healthcare" });

    // The address expires three seconds in: the card asks for a fresh one and goes on from there.
    // The players play on by themselves, so the seek itself is what shows where it resumed.
    await page.evaluate(() => {
      window.mtSeeks = [];
      window.addEventListener("seeking", (event) => window.mtSeeks.push([event.target.src, event.target.currentTime]), true);
    });
    await player.evaluate((v) => {
      v.currentTime = 3;
      v.dispatchEvent(new Event("error"));
    });
    await eventually(() => page.evaluate(() => window.mtSeeks), (seeks) => seeks.some(([src, at]) => src === second && at === 3));
    assert.equal((await callsOf("help_video_url")).length, 2);

    // Playback starts, which clears the count; then every fresh address fails. The play promise
    // settles only once playback has begun: each look waits a second for it, within the harness's
    // limit, so that a player that never starts fails the test saying so.
    await eventually(
      () =>
        player.evaluate((v) => {
          v.muted = true;
          return Promise.race([v.play().then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), 1000))]);
        }),
      (started) => started,
    );
    const missing = new URL("/videos/expired.wav", page.url()).href;
    for (let i = 0; i < 3; i += 1) await sim.scriptAnswer("help_video_url", { url: missing, posterUrl: "", expiresAt: "2026-12-15T23:10:00Z" });
    await player.evaluate((v) => v.dispatchEvent(new Event("error")));
    await sheet().getByText("The video could not be loaded right now. Try again in a moment.").waitFor();
    assert.equal((await callsOf("help_video_url")).length, 5);
    await sheet().getByRole("button", { name: "Try again" }).waitFor();
  });


  test("an offline manifest is asked again; an online one is asked for once within 300 s", async () => {
    const before = (await callsOf("help_manifest")).length;
    await sim.scriptAnswer("help_manifest", { manifest: { videos: [] }, offline: true });
    await openHelp();
    await sheet().getByText("Offline: every guide works, videos need the internet.").waitFor();
    await page.keyboard.press("Escape");
    await sim.scriptAnswer("help_manifest", { manifest: { videos: [] }, offline: false });
    await openHelp();
    await sheet().getByText("Guides are part of the app. Videos stream only when you press Watch.").waitFor();
    await page.keyboard.press("Escape");
    await openHelp();
    await sheet().getByText("Guides are part of the app. Videos stream only when you press Watch.").waitFor();
    assert.equal((await callsOf("help_manifest")).length - before, 2);
  });
});
