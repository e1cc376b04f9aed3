// The bridge in a real browser against the program on the simulated desktop: the web storage the
// back end keeps (shared by the three windows, a damaged file set aside), the plugin operations
// and their capability check, a scripted command answer reaching the page, and a long reply read
// as its pieces come.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  eventually,
  launchChromium,
  startPageServer,
  testCommands,
  waitForEventStream,
} from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const NOT_AVAILABLE = "This feature is not available yet.";

const storageReady = (page) => page.evaluate(() => window.marrowtindle.storage.ready);
const getItem = (page, key) => page.evaluate((k) => window.marrowtindle.storage.getItem(k), key);
const storageFile = (server) => path.join(server.folders.data, "web-storage.json");
const readStorageFile = (server) => {
  try {
    return JSON.parse(fs.readFileSync(storageFile(server), "utf8"));
  } catch {
    return null;
  }
};

describe("with a fresh data folder", () => {
  let server;
  let browser;
  let main;
  let commands;

  before(async () => {
    server = await startPageServer();
    browser = await launchChromium();
    main = await browser.open(server.urls.main);
    await storageReady(main);
    await waitForEventStream(main, "main");
    commands = testCommands(main);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("a value written in the main window is read in the overlay and Quick Recall", async () => {
    const overlay = await browser.open(server.urls.overlay);
    await storageReady(overlay);
    await waitForEventStream(main, "overlay");
    const settings = JSON.stringify({ state: { settings: { theme: "light" } }, version: 0 });
    await main.evaluate(
      ([key, value]) => {
        const storage = window.marrowtindle.storage;
        storage.setItem(key, value);
        storage.setItem("mt-orb-auto-paste", "off");
        storage.setItem("mt.gone", "1");
        storage.removeItem("mt.gone");
      },
      [STORE_KEY, settings],
    );
    // An open window hears of the change; one opened afterwards loads it.
    await overlay.waitForFunction(
      ([key, value]) => window.marrowtindle.storage.getItem(key) === value,
      [STORE_KEY, settings],
    );
    const recall = await browser.open(server.urls.recall);
    await storageReady(recall);
    for (const page of [overlay, recall]) {
      assert.equal(await getItem(page, STORE_KEY), settings);
      assert.equal(await getItem(page, "mt-orb-auto-paste"), "off");
      assert.equal(await getItem(page, "mt.gone"), null);
    }
    assert.deepEqual(
      await recall.evaluate(() => {
        const s = window.marrowtindle.storage;
        return Array.from({ length: s.length }, (_, i) => s.key(i)).sort();
      }),
      [STORE_KEY, "mt-orb-auto-paste"].sort(),
    );
    const onDisk = await eventually(
      () => readStorageFile(server),
      (items) => items?.["mt-orb-auto-paste"] === "off",
    );
    assert.deepEqual(onDisk, { [STORE_KEY]: settings, "mt-orb-auto-paste": "off" });

    // A clear in one window empties the others.
    await recall.evaluate(() => window.marrowtindle.storage.clear());
    await main.waitForFunction(() => window.marrowtindle.storage.length === 0);
    await overlay.waitForFunction(() => window.marrowtindle.storage.length === 0);
    await Promise.all([overlay.close(), recall.close()]);
    browser.assertNoPolicyViolations();
  });

  test("a write past 5 MiB throws as a browser's storage does and reaches no window", async () => {
    const outcome = await main.evaluate(() => {
      const storage = window.marrowtindle.storage;
      storage.setItem("mt-big", "x".repeat(5 * 1024 * 1024 - 20));
      try {
        storage.setItem("mt-more", "y".repeat(64));
        return "stored";
      } catch (error) {
        return `${error.name}; kept ${storage.getItem("mt-more")}`;
      }
    });
    assert.equal(outcome, "QuotaExceededError; kept null");
    await main.evaluate(() => window.marrowtindle.storage.removeItem("mt-big"));
    await eventually(() => readStorageFile(server), (items) => items && !("mt-big" in items));
  });

  test("a scripted command answer reaches the page, then the real body answers again", async () => {
    await commands.scriptError("ensure_backend_ready", NOT_AVAILABLE);
    const failure = await main.evaluate(() => window.marrowtindle.invoke("ensure_backend_ready").catch((e) => e));
    assert.equal(failure, NOT_AVAILABLE);
    assert.equal(await main.evaluate(() => window.marrowtindle.invoke("ensure_backend_ready")), null);
    await commands.scriptAnswer("get_app_location", { status: "scripted" });
    assert.deepEqual(await main.evaluate(() => window.marrowtindle.invoke("get_app_location")), {
      status: "scripted",
    });
  });

  test("a long list sent ahead in pieces reaches the page whole, letters split between pieces too", async () => {
    // Every letter of the texts takes two to four bytes, so that the body's pieces end inside letters.
    const records = Array.from({ length: 60 }, (_, n) => ({
      id: `long-${n}`,
      text: `${n} ${"é—😀ü".repeat(7000)}`,
      source: "dictation",
      duration_ms: 1000,
      audio_length_secs: 2,
      created_at: new Date(Date.UTC(2026, 10, 1, 8, n)).toISOString(),
      updated_at: new Date(Date.UTC(2026, 10, 1, 8, n)).toISOString(),
      is_favorite: false,
      tags: [],
      target_app: "",
    }));
    await main.evaluate(async (all) => {
      for (const record of all) await window.marrowtindle.invoke("save_transcription", { record });
    }, records);
    const [response, read] = await Promise.all([
      main.waitForResponse((r) => r.url().endsWith("/invoke/get_transcription_history")),
      main.evaluate(() => window.marrowtindle.invoke("get_transcription_history", { limit: 1000000 })),
    ]);
    assert.equal((await response.allHeaders())["transfer-encoding"], "chunked");
    assert.deepEqual(
      read.map((record) => record.text),
      records.map((record) => record.text).reverse(),
    );
  });

  test("dialogs open on the desktop and answer when the user closes them", async () => {
    const chosen = main.evaluate(() =>
      window.marrowtindle.dialog.open({ title: "Import", filters: [{ name: "Audio", extensions: ["wav", "mp3"] }] }),
    );
    await eventually(() => commands.dialogs(), (d) => d.open === 1);
    await commands.answerDialog(true, ["/tmp/take one.wav"]);
    assert.equal(await chosen, "/tmp/take one.wav");
    const cancelled = main.evaluate(() => window.marrowtindle.dialog.save({ defaultPath: "/tmp/out.txt" }));
    await eventually(() => commands.dialogs(), (d) => d.open === 1);
    await commands.answerDialog(true, null);
    assert.equal(await cancelled, null);
    const confirmed = main.evaluate(() => window.marrowtindle.dialog.confirm("Delete it?", { kind: "warning" }));
    await eventually(() => commands.dialogs(), (d) => d.open === 1);
    await commands.answerDialog(false);
    assert.equal(await confirmed, false);
    const shown = (await commands.dialogs()).shown;
    assert.deepEqual(
      shown.map((d) => d.kind),
      ["open", "save", "confirm"],
    );
    assert.deepEqual(shown[0].filters, [{ name: "Audio", extensions: ["wav", "mp3"] }]);
    assert.equal(shown[2].message, "Delete it?");
    const refused = await main.evaluate(() => window.marrowtindle.dialog.message("x", { kind: "loud" }).catch((e) => e));
    assert.equal(refused, "The dialog's options are not valid.");
  });

  test("shell open hands only https and mailto addresses to the system's opener", async () => {
    const open = (address) => main.evaluate((a) => window.marrowtindle.shell.open(a).then(() => "opened", (e) => e), address);
    assert.equal(await open("https://example.com/help?q=a&b=c"), "opened");
    assert.equal(await open("MAILTO:support@example.com"), "opened");
    for (const refused of ["http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://a b", "--help", "https://"]) {
      assert.equal(await open(refused), "Only web (https) and e-mail addresses can be opened.", refused);
    }
    assert.deepEqual(await commands.spawned(), [
      { program: "xdg-open", arguments: ["https://example.com/help?q=a&b=c"] },
      { program: "xdg-open", arguments: ["MAILTO:support@example.com"] },
    ]);
  });

  test("clipboard, notifications, launch at login, folders and the version", async () => {
    await commands.setClipboard("from the user");
    const facts = await main.evaluate(async () => {
      const b = window.marrowtindle;
      const read = await b.clipboard.readText();
      await b.clipboard.writeText("copied by the page");
      await b.autostart.enable();
      const enabled = await b.autostart.isEnabled();
      await b.autostart.disable();
      return {
        read,
        enabled,
        disabled: !(await b.autostart.isEnabled()),
        version: await b.app.getVersion(),
        downloads: await b.path.downloadDir(),
        joined: await b.path.join("/tmp", "a", "b.txt"),
      };
    });
    assert.deepEqual(facts, {
      read: "from the user",
      enabled: true,
      disabled: true,
      version: "1.6.94",
      downloads: server.folders.downloads,
      joined: "/tmp/a/b.txt",
    });
    assert.equal(await commands.clipboard(), "copied by the page");

    await commands.notifications("prompt");
    const permission = await main.evaluate(async () => {
      const n = window.marrowtindle.notification;
      const before = await n.isPermissionGranted();
      const asked = await n.requestPermission();
      await n.sendNotification({ title: "Transcription Complete", body: "12 words" });
      return { before, asked, after: await n.isPermissionGranted() };
    });
    assert.deepEqual(permission, { before: false, asked: "granted", after: true });
    assert.deepEqual(await commands.notifications(), [{ title: "Transcription Complete", body: "12 words" }]);
    await commands.notifications("denied");
    const denied = await main.evaluate(() =>
      window.marrowtindle.notification.sendNotification({ title: "x" }).catch((e) => e),
    );
    assert.equal(denied, "Notifications are switched off.");
  });

  test("window operations act on the caller's window and drops arrive with their paths", async () => {
    const drops = main.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = [];
          void window.marrowtindle.window.onDragDrop((event) => {
            seen.push(event);
            if (event.type === "drop") resolve(seen);
          });
        }),
    );
    await main.evaluate(() => window.marrowtindle.window.hide());
    assert.equal((await commands.windowFacts("main")).visible, false);
    const facts = await main.evaluate(async () => {
      const w = window.marrowtindle.window;
      await w.show();
      await w.setFocus();
      await w.startDragging();
      return { visible: await w.isVisible(), focused: await w.isFocused(), minimized: await w.isMinimized() };
    });
    assert.deepEqual(facts, { visible: true, focused: true, minimized: false });
    assert.equal((await commands.windowFacts("main")).drags, 1);
    await commands.dropFiles("main", ["/tmp/a.dss", "/tmp/b.mp3"]);
    const seen = await drops;
    assert.deepEqual(
      seen.map((e) => [e.type, e.paths]),
      [
        ["enter", ["/tmp/a.dss", "/tmp/b.mp3"]],
        ["drop", ["/tmp/a.dss", "/tmp/b.mp3"]],
      ],
    );
  });

  test("the simulated microphones and application in front reach the program's own commands", async () => {
    await commands.microphones(["Desk Microphone", "Headset"]);
    const devices = await main.evaluate(() => window.marrowtindle.invoke("list_audio_devices"));
    assert.deepEqual(
      devices.map((d) => d.name),
      ["Desk Microphone", "Headset"],
    );
    await commands.foregroundApp("WINWORD");
    await main.evaluate(() => window.marrowtindle.invoke("store_previous_app"));
    const previous = await main.evaluate(() => window.marrowtindle.invoke("get_previous_app"));
    assert.equal(previous, "WINWORD");
  });

  test("the overlay and Quick Recall may not call the main window's plugins", async () => {
    for (const url of [server.urls.overlay, server.urls.recall]) {
      const page = await browser.open(url);
      await storageReady(page);
      const label = url.includes("overlay") ? "overlay" : "recall";
      const refused = await page.evaluate(async () => {
        const b = window.marrowtindle;
        const texts = [];
        for (const call of [() => b.dialog.open(), () => b.clipboard.readText(), () => b.shell.open("https://example.com"), () => b.process.relaunch()]) {
          texts.push(await call().then(() => "allowed", (e) => e));
        }
        return { texts, hidden: await b.window.hide().then(() => "allowed", (e) => e) };
      });
      assert.deepEqual(refused.texts, [
        `The ${label} window is not allowed to call plugin:dialog|open.`,
        `The ${label} window is not allowed to call plugin:clipboard-manager|read_text.`,
        `The ${label} window is not allowed to call plugin:shell|open.`,
        `The ${label} window is not allowed to call plugin:process|restart.`,
      ]);
      assert.equal(refused.hidden, "allowed");
      await page.close();
    }
    browser.assertNoPolicyViolations();
  });
});

describe("with a damaged storage file", () => {
  // Cut off inside a record of a finished first run: the page must not believe it.
  const damaged = '{"brackenmoor-storage": "{\\"state\\":{\\"hasCompletedOnboarding\\":true';
  const onboarded = (items) => JSON.parse(items?.["brackenmoor-storage"] ?? '{"state":{}}').state.hasCompletedOnboarding === true;
  let server;
  let browser;

  before(async () => {
    server = await startPageServer({
      prepare: (data) => fs.writeFileSync(path.join(data, "web-storage.json"), damaged),
    });
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("the file is kept aside and the page starts from its defaults", async () => {
    const main = await browser.open(server.urls.main);
    await storageReady(main);
    await main.getByRole("heading", { name: "Welcome to Marrowtindle" }).waitFor();
    const aside = fs.readdirSync(server.folders.data).filter((name) => /^web-storage\.json\.damaged-\d+$/.test(name));
    assert.equal(aside.length, 1);
    assert.equal(fs.readFileSync(path.join(server.folders.data, aside[0]), "utf8"), damaged);
    assert.equal(fs.existsSync(storageFile(server)), false);
    await main.evaluate(() => window.marrowtindle.storage.setItem("mt-orb-auto-paste", "on"));
    await eventually(() => readStorageFile(server), (items) => items?.["mt-orb-auto-paste"] === "on");
    assert.equal(onboarded(readStorageFile(server)), false);
    browser.assertNoPolicyViolations();
  });
});
