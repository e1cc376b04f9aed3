// Updates in Chromium against the program's own updater plugin and a loopback HTTPS update
// server: packages signed with Debian's minisign under a key made here. One boot: a package with
// a wrong signature is refused and never installed; a good one downloads with progress, and the
// platform's install error reaches the banner and the log; the notification shows once per
// version, also across a reload.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { assertControlsLaidOut, eventually, IDENTIFIER, openBootedMainWindow, screenshotFolder } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const PACKAGE = Buffer.alloc(300_000, 7);

let server;
let endTest;
let chromium;
let page;
let sim;
let keys;
let updateServer;
// What the update server answers; a held package answers half and waits for `release`.
const served = { manifest: null, hold: null, requests: [] };

function sign(bytes) {
  const file = path.join(keys, "package.bin");
  fs.writeFileSync(file, bytes);
  fs.rmSync(`${file}.minisig`, { force: true });
  execFileSync("minisign", ["-S", "-s", path.join(keys, "key.sec"), "-m", file, "-t", "update package"], { stdio: "ignore" });
  return fs.readFileSync(`${file}.minisig`).toString("base64");
}

function serve(signature) {
  const { port } = updateServer.address();
  served.manifest = JSON.stringify({ version: "1.6.95", notes: "## What's new\n- **Faster** words\n- Fewer clicks", date: "2026-12-01", url: `https://127.0.0.1:${port}/package`, signature });
}

before(async () => {
  keys = fs.mkdtempSync(path.join(os.tmpdir(), "mt-updates-"));
  const [cert, key] = [path.join(keys, "cert.pem"), path.join(keys, "key.pem")];
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"], { stdio: "ignore" });
  execFileSync("minisign", ["-G", "-W", "-p", path.join(keys, "key.pub"), "-s", path.join(keys, "key.sec")], { stdio: "ignore" });
  updateServer = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (request, response) => {
    served.requests.push(request.url);
    if (request.url.startsWith("/update/")) return response.writeHead(200, { "Content-Type": "application/json" }).end(served.manifest);
    response.writeHead(200, { "Content-Length": PACKAGE.length });
    if (!served.hold) return response.end(PACKAGE);
    response.write(PACKAGE.subarray(0, PACKAGE.length / 2));
    served.hold.then(() => response.end(PACKAGE.subarray(PACKAGE.length / 2)));
  });
  await new Promise((resolve) => updateServer.listen(0, "127.0.0.1", resolve));
  serve(sign(Buffer.concat([PACKAGE, Buffer.from("tampered")])));
  ({ server, chromium, sim, page, endTest } = await openBootedMainWindow(STORE_KEY, {
    env: {
      MT_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${updateServer.address().port}/update/{{target}}-{{arch}}/{{current_version}}`,
      MT_TEST_UPDATE_PUBLIC_KEY: fs.readFileSync(path.join(keys, "key.pub")).toString("base64"),
      MT_TEST_UPDATE_TRUST_ANCHOR: cert,
    },
  }));
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
  updateServer?.close();
  if (keys) fs.rmSync(keys, { recursive: true, force: true });
});

const banner = () => page.locator(".mt-banners");
const WINDOW = { x: 0, y: 0, width: 800, height: 740 };
// Keeps a screenshot of the window and checks the layout of `region` in it.
async function shot(region, name) {
  await page.screenshot({ path: path.join(screenshotFolder(), `updates-${name}.png`) });
  await assertControlsLaidOut(region, name, { bounds: WINDOW });
}
const packagesKept = () => {
  const folder = path.join(server.folders.root, "state", IDENTIFIER, "updates");
  return fs.existsSync(folder) ? fs.readdirSync(folder) : [];
};
const whatsNewSheet = () => page.getByRole("dialog", { name: "What's new" });
const calls = async (command) => (await sim.receivedCalls()).filter((call) => call.command === command);
const updateNotices = async () => (await sim.notifications()).filter((n) => n.title === "Marrowtindle update ready");

test("a wrong signature is refused, a good package downloads with progress, and the install error is shown and logged", async () => {
  await banner().getByText("is ready").waitFor();
  assert.equal(await banner().locator("strong").first().textContent(), "1.6.95");
  assert.ok(served.requests.includes("/update/windows-x86_64/1.6.94"), served.requests.join(" "));
  assert.deepEqual((await calls("set_update_available")).at(-1).args, { version: "1.6.95" });
  await eventually(updateNotices, (sent) => sent.length === 1);
  assert.equal((await updateNotices())[0].body, "Version 1.6.95 is ready to install.");
  await shot(banner(), "banner");

  // The prompt shows the cleaned notes.
  await banner().getByRole("button", { name: "What's new" }).click();
  const prompt = page.getByRole("dialog", { name: "Update ready" });
  assert.deepEqual(await prompt.getByRole("listitem").allTextContents(), ["Faster words", "Fewer clicks"]);
  await shot(prompt, "prompt");
  // A version the notes table does not hold shows the update's notes; closing returns to the prompt.
  await prompt.getByRole("button", { name: "See full release notes" }).click();
  await whatsNewSheet().getByText("v1.6.95").waitFor();
  assert.deepEqual(await whatsNewSheet().getByRole("listitem").allTextContents(), ["Faster words", "Fewer clicks"]);
  await page.keyboard.press("Escape");
  // The second Escape is the prompt's only once the notes sheet has gone.
  await whatsNewSheet().waitFor({ state: "detached" });
  await prompt.waitFor();
  await page.keyboard.press("Escape");
  await prompt.waitFor({ state: "detached" });
  assert.equal(await banner().getByText("is ready").count(), 0, "Later hides the banner");
  await sim.emitTo("main", "tray-open-update", null);
  await prompt.getByRole("button", { name: "Update now" }).click();

  await banner().getByText("Update failed: The update's signature does not match: the download was refused.").waitFor();
  await shot(banner(), "error");
  assert.deepEqual(await sim.call("sim_update_installer"), []);
  assert.deepEqual(packagesKept(), []);
  assert.match((await calls("log_update_failure")).at(-1).args.raw, /signature does not match/);
  await banner().getByRole("button", { name: "Retry" }).click();
  await banner().getByRole("button", { name: "Update now" }).waitFor();

  // A reload checks again and finds the well signed package; the notification is not repeated.
  serve(sign(PACKAGE));
  await sim.scriptAnswer("initialize_engine", null);
  await page.reload();
  await banner().getByText("is ready").waitFor();
  await sim.call("sim_update_installer", { error: "The installer could not start." });
  let release;
  served.hold = new Promise((resolve) => (release = resolve));
  await banner().getByRole("button", { name: "Update now" }).click();
  await banner().getByText("Downloading 1.6.95... 50%").waitFor();
  await shot(banner(), "downloading");
  release();
  await banner().getByText("Update failed: The installer could not start.").waitFor();
  assert.equal((await sim.call("sim_update_installer")).length, 1);
  assert.equal(packagesKept().length, 1);
  const order = (await sim.receivedCalls()).map((call) => call.command).filter((c) => /^windows_engine_|^log_update_failure$/.test(c));
  assert.deepEqual(order.slice(-3), ["windows_engine_before_exit", "windows_engine_exit_cancelled", "log_update_failure"]);
  assert.equal((await calls("log_update_failure")).at(-1).args.raw, "The installer could not start.");
  assert.equal((await updateNotices()).length, 1);

  // The footer's version opens the running version's notes: the healthcare edition on Windows
  // sees the summary alone, and Esc closes the sheet without hiding the window.
  await page.getByRole("button", { name: "v1.6.94" }).click();
  await whatsNewSheet().getByText("v1.6.94, Live typing gets the punctuation right").waitFor();
  assert.equal(await whatsNewSheet().getByRole("listitem").count(), 0);
  await shot(whatsNewSheet(), "whats-new");
  assert.equal(await whatsNewSheet().getByRole("heading", { level: 3 }).count(), 0);
  await page.keyboard.press("Escape");
  await whatsNewSheet().waitFor({ state: "detached" });
  assert.equal((await calls("hide_window")).length, 0);
  chromium.assertNoPolicyViolations();
});
