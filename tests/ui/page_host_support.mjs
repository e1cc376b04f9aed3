// Starts the page test server and a headless Chromium for one test file.

import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const require = createRequire(path.join(process.env.MT_UI_DIR, "package.json"));
const { chromium } = require("playwright-core");

// Resolves with the window addresses the server prints ("Main window: <url>").
export async function startPageServer() {
  const child = spawn(process.env.MT_PAGE_TEST_SERVER, [], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
  });
  const urls = {};
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the page server printed no addresses")), 20000);
    child.once("exit", (code) => reject(new Error(`the page server ended with ${code}`)));
    lines.on("line", (line) => {
      const match = /^(\w+) window: (\S+)$/.exec(line);
      if (match) urls[match[1].toLowerCase()] = match[2];
      if (urls.main && urls.overlay && urls.recall) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await ended;
  };
  return { urls, stop };
}

export async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "mt-chromium-"));
  // A fresh profile: the persistent-context form is how playwright passes --user-data-dir.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.MT_CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
