// The main page in a real browser: it loads through the printed address with its policy in
// force, and its bridge calls commands and receives the back end's events and page calls.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchChromium, startPageServer, waitForEventStream } from "./page_host_support.mjs";

let server;
let chromium;
let page;

before(async () => {
  server = await startPageServer();
  chromium = await launchChromium();
  page = await chromium.open(server.urls.main);
  // The page replaces the loading line once it runs; a first run shows the onboarding.
  await page.getByRole("heading", { name: "Welcome to Marrowtindle" }).waitFor();
  await waitForEventStream(page, "main");
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("the main page runs its scripts and styles under the served policy", async () => {
  assert.equal(await page.title(), "Marrowtindle — Healthcare Edition");
  assert.equal(await page.evaluate(() => document.getElementById("loading-fallback")), null);
  // The inline style is admitted by its nonce: the body takes its background colour.
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(15, 23, 42)");
  chromium.assertNoPolicyViolations();
});

test("a command call returns the command's value and a failure rejects with its text", async () => {
  const hostile = `</script><img src=x onerror=alert(1)> "quotes" \u2028 ✓`;
  const echoed = await page.evaluate((text) => window.marrowtindle.invoke("echo", { text, n: 3 }), hostile);
  assert.deepEqual(echoed, { text: hostile, n: 3 });
  const failure = await page.evaluate(() =>
    window.marrowtindle.invoke("fail", { message: "Try again in a moment." }).catch((e) => e),
  );
  assert.equal(failure, "Try again in a moment.");
  const unknown = await page.evaluate(() => window.marrowtindle.invoke("no_such_command").catch((e) => e));
  assert.equal(unknown, "Unknown command: no_such_command");
});

test("events and page-function calls reach the page as data", async () => {
  const hostile = `"); alert(1); ("`;
  const received = await page.evaluate(async (text) => {
    const bridge = window.marrowtindle;
    const called = new Promise((resolve) => bridge.registerPageFunction("testCall", (...args) => resolve(args)));
    const heard = new Promise((resolve) => bridge.listen("test-event", (event) => resolve(event)));
    await bridge.invoke("emit_to", { label: "main", event: "test-event", payload: { text } });
    await bridge.invoke("call_page", { label: "main", name: "testCall", args: [text, 7] });
    return { heard: await heard, called: await called };
  }, hostile);
  assert.deepEqual(received.heard, { event: "test-event", payload: { text: hostile } });
  assert.deepEqual(received.called, [hostile, 7]);
});

test("the overlay page's inline script runs under its hash and obeys page calls", async () => {
  const overlay = await chromium.open(server.urls.overlay);
  await waitForEventStream(page, "overlay");
  await page.evaluate(() =>
    window.marrowtindle.invoke("call_page", { label: "overlay", name: "setRecording", args: ["Notes"] }),
  );
  await overlay.waitForFunction(() => document.getElementById("into-name")?.textContent === "Notes");
  assert.equal(await overlay.evaluate(() => document.getElementById("pill").classList.contains("hidden")), false);
  await overlay.close();
  chromium.assertNoPolicyViolations();
});
