// The Library and Stats views in Chromium against the program on the simulated platform, with the
// real history and statistics commands on the program's SQLite file: the search read, "Load
// more", an edit that leaves the filter, the exports, and the dashboard over a fixed dataset.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { assertControlsLaidOut, eventually, openBootedMainWindow, screenshotFolder, TIME_ZONE } from "./page_host_support.mjs";

let server;
let endTest;
let chromium;
let sim;
let page;

const library = () => page.getByRole("region", { name: "Library" });
const rows = () => library().getByRole("list", { name: "Dictations" }).getByRole("listitem");
const search = () => library().getByRole("searchbox", { name: "Search transcriptions" });
const allReads = async () =>
  (await sim.receivedCalls()).filter((call) => call.command === "get_transcription_history" && call.args.limit === 1000000).length;

const stamp = (n) => new Date(Date.UTC(2026, 10, 1, 8, 0, 0) + n * 60000).toISOString();
const record = (n) => ({
  id: `rec-${n}`,
  text: n % 10 === 3 ? `Patient ${n} reports a needle stick on the left hand.` : `Routine note number ${n} for the clinic.`,
  source: "dictation",
  duration_ms: 1200,
  audio_length_secs: 4,
  created_at: stamp(n),
  updated_at: stamp(n),
  is_favorite: n === 7,
  tags: [],
  target_app: n % 2 === 0 ? "Outlook" : "",
});

// Noon of the day `now` falls on in the program's time zone.
function localNoon(now) {
  const parts = new Intl.DateTimeFormat("en-CA", { timeZone: TIME_ZONE, year: "numeric", month: "2-digit", day: "2-digit" }).format(now).split("-").map(Number);
  for (const utcHour of [16, 17]) {
    const candidate = new Date(Date.UTC(parts[0], parts[1] - 1, parts[2], utcHour));
    if (new Intl.DateTimeFormat("en-US", { timeZone: TIME_ZONE, hour: "numeric", hourCycle: "h23" }).format(candidate) === "12") return candidate;
  }
  throw new Error("no local noon");
}

before(async () => {
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow("brackenmoor-storage"));
  for (let n = 0; n < 51; n++) await sim.call("save_transcription", { record: record(n) });
  // Home reads the recent dictations again after a take; a reload does the same here.
  await sim.scriptAnswer("initialize_engine", null);
  await page.reload();
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  await page.getByRole("button", { name: "Library", exact: true }).click();
  await library().waitFor();
});

afterEach(() => endTest());

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

describe("the list", () => {
  test("a full page offers Load more, which adds the rest and then goes", async () => {
    await library().getByText("50+ dictations, text only").waitFor();
    await library().getByRole("button", { name: "Load more" }).click();
    await library().getByText("51 dictations, text only").waitFor();
    assert.equal(await library().getByRole("button", { name: "Load more" }).count(), 0);
    // Only the rows in view are drawn.
    const drawn = await rows().count();
    assert.ok(drawn > 0 && drawn < 51, `${drawn} rows drawn`);
  });

  test("a quick search reads every record once, after the last key, and filters in the page", async () => {
    const before = await allReads();
    await search().pressSequentially("needle", { delay: 30 });
    await library().getByText("5 matches").waitFor();
    assert.equal(await allReads(), before + 1);
    await search().pressSequentially(" stick", { delay: 30 });
    await library().getByText("5 matches").waitFor();
    await search().fill("number 4 for");
    await library().getByText("1 match", { exact: true }).waitFor();
    assert.equal(await allReads(), before + 1);
    await search().press("Escape");
    assert.equal(await search().inputValue(), "");
    assert.equal(await library().isVisible(), true);
  });

  test("an edit that takes a record out of the search shows its notice as a toast", async () => {
    await search().fill("needle");
    await library().getByText("5 matches").waitFor();
    await rows().first().getByRole("button").click();
    await library().getByRole("button", { name: "Edit & teach" }).click();
    await library().getByRole("textbox", { name: "Edit transcript" }).fill("Patient 43 reports a splinter in the left hand.");
    await library().getByRole("button", { name: "Apply & Learn" }).click();
    await page.locator(".mt-toast").filter({ hasText: /^(Saved|.+: (learned|noted)|\d+ corrections noted: )/ }).waitFor();
    await library().getByText("4 matches").waitFor();
    const found = await sim.call("search_transcriptions", { query: "splinter", limit: 5 });
    assert.deepEqual(found.map((r) => r.id), ["rec-43"]);
  });

  // The first key used to wait for the full read of every record (seconds at 100,000 records).
  test("the first search key answers from the rows shown and the back end's search while the full read is held back", async () => {
    // Opened afresh: the Library holds no records from the searches above.
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await library().waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Library", exact: true }).click();
    await library().getByText("50+ dictations, text only").waitFor();
    let fullReads = 0;
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const holdFullRead = async (route) => {
      if (route.request().postDataJSON()?.limit !== 1000000) return route.continue();
      ++fullReads;
      const response = await route.fetch();
      await held;
      await route.fulfill({ response });
    };
    await page.route("**/invoke/get_transcription_history", holdFullRead);
    try {
      // The oldest record is not among the rows shown: only the back end's search finds it.
      await search().fill("number 0 for");
      await library().getByText("1+ match", { exact: true }).waitFor();
      assert.match(await rows().first().textContent(), /Routine note number 0 for the clinic\./);
      await eventually(() => fullReads, (n) => n === 1);
      release();
      await library().getByText("1 match", { exact: true }).waitFor();
      assert.equal(fullReads, 1);
    } finally {
      release();
      await page.unroute("**/invoke/get_transcription_history", holdFullRead);
    }
    await search().fill("");
  });
});

describe("the export", () => {
  const exportAs = async (label) => {
    await library().getByRole("button", { name: "Export", exact: true }).click();
    await library().getByRole("menuitem", { name: label }).click();
  };

  test("an empty view writes nothing", async () => {
    await search().fill("no such words anywhere");
    await library().getByText("No matching transcriptions").waitFor();
    const dialogs = (await sim.dialogs()).shown.length;
    await exportAs("Plain text (.txt)");
    await page.locator(".mt-toast").filter({ hasText: "Nothing to export in this view" }).waitFor();
    assert.equal((await sim.dialogs()).shown.length, dialogs);
  });

  test("the view's records are written into Downloads with the extension added", async () => {
    await search().fill("needle");
    await library().getByText("4 matches").waitFor();
    const seen = (await sim.dialogs()).shown.length;
    await exportAs("Markdown (.md)");
    await eventually(() => sim.dialogs(), (d) => d.open === 1 && d.shown.length > seen);
    const chooser = (await sim.dialogs()).shown.at(-1);
    assert.equal(chooser.title, "Export Library (save in Downloads, Desktop or Documents)");
    assert.deepEqual(chooser.filters, [{ name: "Markdown", extensions: ["md"] }]);
    fs.mkdirSync(server.folders.downloads, { recursive: true });
    const target = path.join(server.folders.downloads, "needles");
    await sim.answerDialog(true, [target]);
    await page.locator(".mt-toast").filter({ hasText: "Exported 4 dictations to needles.md" }).waitFor();
    const written = fs.readFileSync(`${target}.md`, "utf8");
    assert.ok(written.startsWith("# Marrowtindle Transcriptions\n"));
    assert.equal(written.match(/^## /gm).length, 4);
    assert.ok(!written.includes("splinter"));
  });
});

describe("the Stats view", () => {
  const stats = () => page.getByRole("region", { name: "Stats" });
  const chart = () => stats().getByRole("img", { name: /Use the left and right arrow keys/ });
  const live = () => stats().locator(".st-live");
  // Today's records are saved at noon of the program's local day and the page's clock stands
  // five minutes later, so that both sides agree on the day and hour at any time of the run.
  const noonToday = localNoon(new Date());

  before(async () => {
    const at = noonToday.toISOString();
    const today = [
      { id: "today-1", text: "one two three four five six seven eight nine ten", target_app: "Slack", at },
      { id: "today-2", text: "alpha beta gamma delta", target_app: "Outlook", at },
    ];
    await page.clock.setFixedTime(new Date(noonToday.getTime() + 5 * 60000));
    for (const entry of today) {
      await sim.call("save_transcription", { record: { ...record(0), id: entry.id, text: entry.text, target_app: entry.target_app, created_at: entry.at, updated_at: entry.at } });
    }
    await page.getByRole("button", { name: "Stats", exact: true }).click();
    await stats().waitFor();
  });

  test("Today names its words and reads the chart by keyboard through a polite live text", async () => {
    await stats().getByText("14 words").waitFor();
    assert.match(await stats().locator(".st-headline").textContent(), /^You spoke 14 words today/);
    assert.match(await chart().getAttribute("aria-label"), /^Words by hour, Today, \w{3} \d+\. Use the left and right arrow keys to read each hour$/);
    assert.equal(await live().getAttribute("aria-live"), "polite");
    await chart().focus();
    await eventually(() => live().textContent(), (text) => /: 14 words, 2 sessions$/.test(text));
    await page.keyboard.press("Home");
    const first = await live().textContent();
    assert.match(first, /: 0 words, 0 sessions$/);
    await page.keyboard.press("ArrowRight");
    assert.notEqual(await live().textContent(), first);
    await page.keyboard.press("End");
    assert.match(await live().textContent(), /: 14 words, 2 sessions$/);
    await page.keyboard.press("Escape");
    assert.equal(await live().textContent(), "");
    assert.equal(await stats().isVisible(), true);
  });

  test("the periods show their own answers, the newest choice winning", async () => {
    const period = (name) => stats().getByRole("radiogroup", { name: "Period" }).getByRole("radio", { name, exact: true });
    await period("7d").click();
    await period("30d").click();
    await period("All").click();
    await eventually(() => chart().getAttribute("aria-label"), (name) => /^Words per week, since /.test(name));
    assert.equal(await period("All").getAttribute("aria-checked"), "true");
    await period("7d").click();
    await eventually(() => chart().getAttribute("aria-label"), (name) => name.startsWith("Words per day, "));
    const sources = await stats().locator(".st-app-name").allTextContents();
    assert.deepEqual(sources, ["Slack", "Outlook"]);
  });

  test("Stats in each period and the Library fit 800 by 740 and the compact 800 by 600, kept as screenshots", async () => {
    const period = (name) => stats().getByRole("radiogroup", { name: "Period" }).getByRole("radio", { name, exact: true });
    const charts = { Today: /^Words by hour/, "7d": /^Words per day/, "30d": /^Words per day/, All: /^Words per week/ };
    try {
      for (const size of [{ width: 800, height: 740 }, { width: 800, height: 600 }]) {
        await page.setViewportSize(size);
        const window = { x: 0, y: 0, ...size };
        for (const [name, chartName] of Object.entries(charts)) {
          await period(name).click();
          await eventually(() => chart().getAttribute("aria-label"), (label) => chartName.test(label));
          await page.screenshot({ path: path.join(screenshotFolder(), `stats-${name.toLowerCase()}-${size.height}.png`) });
          await assertControlsLaidOut(stats(), `Stats ${name} at ${size.height}`, { bounds: window });
        }
        await page.getByRole("button", { name: "Library", exact: true }).click();
        await library().getByText(/dictations, text only/).waitFor();
        await page.screenshot({ path: path.join(screenshotFolder(), `library-${size.height}.png`) });
        await assertControlsLaidOut(library(), `Library at ${size.height}`, { bounds: window, clip: ".mt-virtual" });
        await page.getByRole("button", { name: "Stats", exact: true }).click();
        await stats().waitFor();
      }
    } finally {
      await page.setViewportSize({ width: 800, height: 740 });
    }
  });
});
