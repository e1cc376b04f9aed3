// The Library in Chromium against the program on the simulated platform, with the real history
// commands on the program's SQLite file: the search read, "Load more", an edit that leaves the
// filter, and the exports.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { eventually, openBootedMainWindow } from "./page_host_support.mjs";

let server;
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

before(async () => {
  ({ server, chromium, sim, page } = await openBootedMainWindow("brackenmoor-storage"));
  for (let n = 0; n < 51; n++) await sim.call("save_transcription", { record: record(n) });
  // Home reads the recent dictations again after a take; a reload does the same here.
  await sim.scriptAnswer("initialize_engine", null);
  await page.reload();
  await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
  await page.getByRole("button", { name: "Library", exact: true }).click();
  await library().waitFor();
});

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
