// The first start as a new user has it, in Chromium against the program on the simulated platform
// and a loopback HTTPS server that holds the base model (the tiny test model, with the size and
// digest the page server computes for it): the set-up screen shows the download's progress, then
// Home. A second start with the file in place goes straight to Home: no set-up screen at any
// moment, no request. On that Home, a failed background download offers Retry only when trying
// again can help.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, keepScreenshot, launchChromium, screenshotFolder, startModelServer, startPageServer, testCommands } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const MODEL = path.join(path.dirname(process.env.MT_PAGE_TEST_SERVER), "engine-fixtures", "whisper-tiny.bin");
const MODEL_BYTES = fs.readFileSync(MODEL);
const MODEL_PATH = `/hub/resolve/${"a".repeat(40)}/ggml-base.bin`;

let modelServer;
let homePage;
let chromium;
const servers = [];

function storeWith(data, language = "de") {
  const state = { hasCompletedOnboarding: true, hasCompletedTour: true, settings: { language } };
  fs.writeFileSync(path.join(data, "web-storage.json"), JSON.stringify({ [STORE_KEY]: JSON.stringify({ state, version: 0 }) }));
}

// A main window that notes whether the set-up screen was ever shown, however briefly.
async function openMain(url) {
  const page = await chromium.context.newPage();
  await page.addInitScript(() => {
    window.setupSeen = false;
    new MutationObserver(() => {
      if (document.querySelector(".mt-setup")) window.setupSeen = true;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(url);
  return page;
}

const home = (page) => page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled"));

before(async () => {
  // The model sends a quarter, a moment later another, then waits for `release`.
  modelServer = await startModelServer({ [MODEL_PATH]: MODEL_BYTES }, MODEL_PATH);
  chromium = await launchChromium();
});

after(async () => {
  await chromium?.close();
  for (const server of servers) await server.stop();
  modelServer?.close();
});

test("the first start shows the download on the set-up screen, and a start after it goes straight to Home", async () => {
  const env = {
    MT_TEST_MODEL_SERVER: modelServer.url,
    MT_TEST_MODEL_TRUST_ANCHOR: modelServer.trustAnchor,
    MT_TEST_BASE_MODEL: MODEL,
  };
  const first = await startPageServer({ env, prepare: storeWith });
  servers.push(first);
  const page = await openMain(first.urls.main);
  const setup = page.locator(".mt-setup");
  await setup.getByText("Downloading local speech package...").waitFor({ timeout: 60000 });
  await setup.getByText(/^\d+% · /).waitFor();
  // A fresh download is no saved progress.
  assert.ok(await setup.getByText("Needed the first time this edition downloads its local speech engine.").isVisible());
  await page.screenshot({ path: path.join(screenshotFolder(), "first-start-downloading.png"), animations: "disabled" });
  modelServer.release();
  await home(page).waitFor({ timeout: 120000 });
  assert.equal(await setup.count(), 0);
  const model = path.join(first.folders.data, "models", "ggml-base.bin");
  assert.deepEqual(fs.readFileSync(model), MODEL_BYTES);
  assert.deepEqual(modelServer.requests, [MODEL_PATH]);

  // The second start, with the file the first one fetched. Every start once showed the set-up
  // screen while the engine loaded, although nothing was downloaded.
  const second = await startPageServer({
    env,
    prepare: (data) => {
      storeWith(data);
      fs.mkdirSync(path.join(data, "models"));
      fs.copyFileSync(model, path.join(data, "models", "ggml-base.bin"));
    },
  });
  servers.push(second);
  const again = await openMain(second.urls.main);
  await home(again).waitFor({ timeout: 120000 });
  assert.equal(await again.evaluate(() => window.setupSeen), false);
  assert.deepEqual(modelServer.requests, [MODEL_PATH]);
  await again.screenshot({ path: path.join(screenshotFolder(), "second-start-home.png"), animations: "disabled" });
  homePage = again;
});

test("the high accuracy engine's card offers Retry only when a retry can succeed", async () => {
  assert.ok(homePage, "the first test left no Home");
  const sim = testCommands(await chromium.open(servers[1].urls.overlay));
  const failed = { kind: "speech-engine-upgrade", label: "high accuracy engine", background: true, state: "failed", progress: -1, downloaded_bytes: 0, total_bytes: null, status: "Could not download the high accuracy engine" };
  const card = homePage.locator('.mt-download-card[data-kind="speech-engine-upgrade"]');
  // A file without a download address once got a Retry that could never succeed.
  const noAddress = "No download address is configured for tokens.txt. Put the file into /data/models/v2 by hand.";
  await sim.emitTo("main", "model-download-progress", { ...failed, error: noAddress, retryable: false });
  await card.getByText(noAddress, { exact: false }).waitFor();
  assert.equal(await card.getByRole("button", { name: "Retry" }).count(), 0);
  await sim.emitTo("main", "model-download-progress", { ...failed, error: "The download did not finish. Check the internet connection and try again.", retryable: true });
  await card.getByRole("button", { name: "Retry" }).waitFor();
});

test("a failed first download is no dead end: the models folder, the file and Check again lead to Home, and no large model is fetched", async () => {
  // A server whose copy of the file is damaged: every download fails its check. (A missing
  // file fails too, but only after the pauses between attempts, which the downloader's own
  // tests go through on a scripted clock.)
  const damaged = await startModelServer({ [MODEL_PATH]: Buffer.alloc(MODEL_BYTES.length) });
  try {
    const env = {
      MT_TEST_MODEL_SERVER: damaged.url,
      MT_TEST_MODEL_TRUST_ANCHOR: damaged.trustAnchor,
      MT_TEST_BASE_MODEL: MODEL,
    };
    const server = await startPageServer({ env, prepare: storeWith });
    servers.push(server);
    const page = await openMain(server.urls.main);
    const setup = page.locator(".mt-setup");
    await setup.getByText("Could not download the speech engine.").waitFor({ timeout: 60000 });
    await setup.getByRole("button", { name: "Retry" }).waitFor();
    const folder = path.join(server.folders.data, "models");
    const hand = setup.getByRole("group", { name: "No internet on this computer?" });
    await hand.getByText(folder, { exact: true }).first().waitFor();
    await hand.getByText("ggml-base.bin", { exact: true }).waitFor();
    const digest = execFileSync("sha256sum", [MODEL]).toString().split(" ")[0];
    await hand.getByText(digest, { exact: true }).waitFor();
    assert.ok((await hand.textContent()).includes(`(${MODEL_BYTES.length.toLocaleString("en-US")} bytes)`));
    // The computer has no graphics card: the fallback never asked for the 1.6 GB model.
    const tried = damaged.requests;
    assert.ok(tried.length > 0 && tried.every((url) => url.endsWith("/ggml-base.bin")), JSON.stringify(tried));

    const sim = testCommands(await chromium.open(server.urls.overlay));
    // Headless, a tab behind the one opened last draws a frame a second, and every click waits
    // on frames to see its button stand still.
    await page.bringToFront();
    await hand.getByRole("button", { name: "Open models folder" }).click();
    await eventually(() => sim.spawned(), (spawned) => JSON.stringify(spawned).includes(folder));
    // Help and Settings are reachable from the set-up screen.
    await setup.getByRole("button", { name: "Help" }).click();
    const help = page.getByRole("dialog", { name: "Help" });
    await help.getByRole("heading", { name: "First launch setup", level: 1 }).waitFor();
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });
    await setup.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Done" }).click();
    await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });

    for (const [width, name] of [[1280, "first-start-failed-1280"], [600, "first-start-failed-600"]]) {
      await page.setViewportSize({ width, height: 800 });
      await keepScreenshot(page, setup, name);
    }
    fs.copyFileSync(MODEL, path.join(folder, "ggml-base.bin"));
    // The set-up screen stays while the start runs: clearing it showed Home's "could not be
    // loaded" until the model had loaded.
    await page.evaluate(() => {
      window.loadErrorSeen = false;
      new MutationObserver(() => {
        if (document.body.textContent.includes("Local speech engine could not be loaded")) window.loadErrorSeen = true;
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await hand.getByRole("group", { name: "Speech model", exact: true }).getByRole("button", { name: "Check again" }).click();
    await home(page).waitFor({ timeout: 120000 });
    assert.equal(await page.evaluate(() => window.loadErrorSeen), false);
  } finally {
    damaged.close();
  }
});

test("an offline start comes up on the model in place and says once, without a download on screen, that the high accuracy engine could not be reached", async () => {
  // Nothing listens on port 1 of the loopback: every connection is refused at once.
  const server = await startPageServer({
    env: { MT_TEST_BASE_MODEL: MODEL, MT_TEST_UNREACHABLE_SERVER: "https://127.0.0.1:1" },
    // English: the plan is the processor engine, whose files are not there.
    prepare: (data) => {
      storeWith(data, "en");
      fs.mkdirSync(path.join(data, "models"));
      fs.copyFileSync(MODEL, path.join(data, "models", "ggml-base.en.bin"));
    },
  });
  servers.push(server);
  const page = await chromium.context.newPage();
  await page.addInitScript(() => {
    window.downloadsSeen = [];
    window.setupSeen = false;
    new MutationObserver(() => {
      if (document.querySelector(".mt-setup")) window.setupSeen = true;
      for (const card of document.querySelectorAll(".mt-download-card")) {
        if (/Downloading|Calculating time left/.test(card.textContent)) window.downloadsSeen.push(card.textContent);
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  const started = Date.now();
  await page.goto(server.urls.main);
  await home(page).waitFor({ timeout: 120000 });
  const homeMs = Date.now() - started;
  const card = page.locator('.mt-download-card[data-kind="speech-engine-upgrade"]');
  await card.getByText("This computer could not reach the internet, so the download did not start. It is tried again later; its files can also be placed by hand (Settings, Transcription).", { exact: false }).waitFor({ timeout: 60000 });
  const cardMs = Date.now() - started;
  console.log(`offline start: Home after ${homeMs} ms, the high accuracy engine's one card after ${cardMs} ms`);
  await card.getByRole("button", { name: "Retry" }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.downloadsSeen), []);
  assert.equal(await page.evaluate(() => window.setupSeen), false);
  assert.equal(await page.locator(".mt-download-card").count(), 1);
  await page.screenshot({ path: path.join(screenshotFolder(), "offline-start-home.png"), animations: "disabled" });
});
