// The page tests' harness: the program on the simulated platform (tests/ui/page_test_server.cpp)
// with its data in a fresh temporary folder, and a headless Chromium whose pages run with a
// fixed locale, time zone, colour scheme and motion preference, fake media devices, and a record
// of every content-security-policy violation (a test fails on any).

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const require = createRequire(path.join(process.env.MT_UI_DIR, "package.json"));
const { chromium } = require("playwright-core");

export const IDENTIFIER = "com.marrowtindle.healthcare";
export const TIME_ZONE = "America/New_York";
export const LOCALE = "en-US";

// How long the harness waits for an event it expects (the server's addresses, its end, a
// command's answer, a page catching up, a value becoming true, a locator) before the test fails
// naming what it awaited: each takes seconds at most on a loaded two-core machine, and the
// runner's own limit (--test-timeout) would end the file without a word of what hung.
export const EVENT_LIMIT_MS = 120000;

// What `promise` resolves to, or LATE when it has not settled within `ms`.
const LATE = Symbol("late");
function within(promise, ms) {
  let timer;
  const expired = new Promise((resolve) => {
    timer = setTimeout(() => resolve(LATE), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Starts the program. `prepare(dataFolder)` may put files into the edition's data folder before
// it starts. Resolves with the three window addresses ("Main window: <url>" and the others), the
// folders, and `stop`, which ends the program and removes its folders. `env` adds variables to
// the program's environment.
export async function startPageServer({ prepare, env = {} } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "mt-pages-"));
  const folders = {
    root,
    data: path.join(root, "data", IDENTIFIER),
    downloads: path.join(root, "home", "Downloads"),
  };
  for (const sub of ["data", "state", "config", "home", "temp"]) fs.mkdirSync(path.join(root, sub));
  fs.mkdirSync(folders.data, { recursive: true });
  if (prepare) await prepare(folders.data);
  const child = spawn(process.env.MT_PAGE_TEST_SERVER, [], {
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      ASAN_OPTIONS: "detect_leaks=0",
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_STATE_HOME: path.join(root, "state"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_RUNTIME_DIR: path.join(root, "temp"),
      HOME: path.join(root, "home"),
      TEMP: path.join(root, "temp"),
      TMPDIR: path.join(root, "temp"),
      TZ: TIME_ZONE,
      ...env,
    },
  });
  let errors = "";
  child.stderr.on("data", (chunk) => {
    errors = (errors + chunk.toString()).slice(-8000);
  });
  const urls = {};
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`the page server printed no addresses within ${EVENT_LIMIT_MS / 1000} s\n${errors}`)),
      EVENT_LIMIT_MS,
    );
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the page server ended with ${code}\n${errors}`));
    });
    lines.on("line", (line) => {
      const match = /^(\w+) window: (\S+)$/.exec(line);
      if (match) urls[match[1].toLowerCase()] = match[2];
      if (urls.main && urls.overlay && urls.recall) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  // The program ends within a fraction of a second of SIGTERM; one that does not is killed, and
  // the test file fails with the end of its log instead of waiting for the runner's limit.
  const stop = async () => {
    let hung = false;
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      if ((await within(ended, EVENT_LIMIT_MS)) === LATE) {
        hung = true;
        child.kill("SIGKILL");
        await ended;
      }
    }
    fs.rmSync(root, { recursive: true, force: true });
    if (hung) throw new Error(`the page server did not end within ${EVENT_LIMIT_MS / 1000} s of SIGTERM\n${errors}`);
  };
  return { urls, folders, stop, pid: child.pid };
}

// A headless Chromium with one context. Options per context: colorScheme ("dark" | "light"),
// reducedMotion ("reduce" | "no-preference"), viewport. Every page it opens through `open` is
// watched for policy violations, which `assertNoPolicyViolations` reports.
export async function launchChromium({ colorScheme = "dark", reducedMotion = "reduce", viewport } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "mt-chromium-"));
  // A fresh profile: the persistent-context form is how playwright passes --user-data-dir.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.MT_CHROMIUM,
    headless: true,
    locale: LOCALE,
    timezoneId: TIME_ZONE,
    colorScheme,
    reducedMotion,
    viewport: viewport ?? { width: 800, height: 740 },
    permissions: ["microphone"],
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // The onboarding's microphone probe gets Chromium's own test stream, without asking.
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
    ],
  });
  // Locators, clicks and navigations wait as long as the harness's other waits.
  context.setDefaultTimeout(EVENT_LIMIT_MS);
  const policyViolations = [];
  const watch = (page) => {
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) policyViolations.push(message.text());
    });
    page.on("pageerror", (error) => {
      if (/Content Security Policy/i.test(String(error))) policyViolations.push(String(error));
    });
  };
  context.on("page", watch);
  for (const page of context.pages()) watch(page);
  const open = async (url, { clock } = {}) => {
    const page = await context.newPage();
    // Page timers run on Playwright's clock when a test asks for it: it moves them by hand.
    if (clock) await page.clock.install({ time: clock });
    await page.goto(url);
    return page;
  };
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return {
    context,
    open,
    close,
    policyViolations,
    assertNoPolicyViolations: () => assert.deepEqual(policyViolations, []),
  };
}

// Resolves once `page`, the page of window `label`, has handled what the program sent it before:
// its event stream delivers in order, and this function's call comes after them. A check that
// something did not happen needs it: the program's sends reach the page later than its answer
// to the test's command.
export async function pageCaughtUp(page, label) {
  const caughtUp = page.evaluate(async (windowLabel) => {
    const name = `caughtUp${Date.now()}${Math.random().toString(36).slice(2)}`;
    const reached = new Promise((resolve) => window.marrowtindle.registerPageFunction(name, resolve));
    await window.marrowtindle.invoke("call_page", { label: windowLabel, name, args: [] });
    await reached;
  }, label);
  if ((await within(caughtUp, EVENT_LIMIT_MS)) === LATE) {
    throw new Error(`the ${label} page had not caught up with the program within ${EVENT_LIMIT_MS / 1000} s`);
  }
}

// Waits until the window's event stream is open: events sent before it are missed, as by a page
// that has not loaded.
export async function waitForEventStream(from, label) {
  const opened = from.evaluate(async (windowLabel) => {
    for (;;) {
      try {
        await window.marrowtindle.invoke("call_page", { label: windowLabel, name: "streamCheck", args: [] });
        return;
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }
  }, label);
  if ((await within(opened, EVENT_LIMIT_MS)) === LATE) {
    throw new Error(`the ${label} window's event stream had not opened within ${EVENT_LIMIT_MS / 1000} s`);
  }
}

// The test-only commands of the page test server, called through a page's bridge. Each answers
// within seconds even on a loaded machine; one that does not fails its test with its name, where
// a page evaluation without a limit would hold the test file until the runner's own limit.

export function testCommands(page) {
  const call = async (command, args = {}) => {
    const answer = await within(
      page.evaluate(([name, values]) => window.marrowtindle.invoke(name, values), [command, args]),
      EVENT_LIMIT_MS,
    );
    if (answer === LATE) throw new Error(`the program did not answer ${command} within ${EVENT_LIMIT_MS / 1000} s`);
    return answer;
  };
  return {
    page,
    call,
    emitTo: (label, event, payload) => call("emit_to", { label, event, payload }),
    callPage: (label, name, args = []) => call("call_page", { label, name, args }),
    scriptAnswer: (command, value) => call("script_command", { command, value }),
    scriptError: (command, error) => call("script_command", { command, error }),
    scriptedLeft: () => call("scripted_left"),
    foregroundApp: (name) => call("sim_foreground_app", { name }),
    setClipboard: (text) => call("sim_clipboard", { text }),
    copyBitmap: () => call("sim_clipboard", { bitmap: true }),
    // The dictionary's terms whose fields equal those of `fields`, picked in the page: the whole
    // list holds the built-in terms, megabytes that take seconds to bring over to the test.
    dictionaryTerms: (fields) =>
      page.evaluate(async (wanted) => {
        const terms = await window.marrowtindle.invoke("get_dictionary");
        return terms.filter((term) => Object.entries(wanted).every(([name, value]) => term[name] === value));
      }, fields),
    receivedCalls: () => call("received_calls"),
    clipboard: () => call("sim_clipboard"),
    notifications: (permission) => call("sim_notifications", permission ? { permission } : {}),
    dialogs: () => call("sim_dialogs"),
    answerDialog: (yes = true, paths = null) => call("sim_answer_dialog", { yes, paths }),
    dragFiles: (label, type, paths = []) => call("sim_drag_files", { label, type, paths }),
    dropFiles: async (label, paths) => {
      await call("sim_drag_files", { label, type: "enter", paths });
      await call("sim_drag_files", { label, type: "drop", paths });
    },
    microphones: (names) => call("sim_microphones", { names }),
    spawned: () => call("sim_spawned"),
    windowFacts: (label) => call("sim_window", { label }),
  };
}

// Polls `read` until `holds` answers true for its value (page tests wait on the back end this way).
export async function eventually(read, holds, { timeout = EVENT_LIMIT_MS, interval = 25 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (holds(value)) return value;
    if (Date.now() > deadline) {
      throw new Error(`still not true after ${timeout / 1000} s (${holds}): ${JSON.stringify(value)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// The program's commands `page` has sent and not yet had answered, counted from now on.
function commandsInFlight(page) {
  const open = new Set();
  const isCommand = (request) => new URL(request.url()).pathname.startsWith("/invoke/");
  page.on("request", (request) => {
    if (isCommand(request)) open.add(request);
  });
  for (const ended of ["requestfinished", "requestfailed"]) page.on(ended, (request) => open.delete(request));
  return () => [...open].map((request) => new URL(request.url()).pathname.slice("/invoke/".length));
}

// Stops the page's installed clock a second ahead of the time it reads. The clock is first held at
// that time, so the pause is ahead of it however long the calls take on a busy machine: a pause at
// a second past a time read earlier fell behind the running clock there.
export async function pauseClockAhead(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.setFixedTime(now);
  await page.clock.pauseAt(now + 1000);
}

// A program past onboarding with its main window open and its boot finished: the boot ends by
// loading the built-in terms, seeding the starter shortcuts and reloading the expander, so
// answers scripted afterwards are not taken by it. Answers the server, the browser, the
// test-command page, the main page and `endTest`, which a test file's tests end with (afterEach):
// it waits until every command the main page sent has been answered, then fails when an answer
// the test scripted was left untaken, and drops it. Either would reach the next test: a scripted
// answer taken by its call, a late answer landing in its page.
export async function openBootedMainWindow(storeKey, { env } = {}) {
  const server = await startPageServer({
    env,
    prepare: (data) =>
      fs.writeFileSync(path.join(data, "web-storage.json"), JSON.stringify({ [storeKey]: JSON.stringify({ state: { hasCompletedOnboarding: true, hasCompletedTour: true }, version: 0 }) })),
  });
  // A boot that fails ends the program and the browser: left running, they would keep the test
  // process alive after its failure.
  let chromium;
  try {
    chromium = await launchChromium();
    const sim = testCommands(await chromium.open(server.urls.overlay));
    await sim.scriptAnswer("initialize_engine", null);
    const page = await chromium.context.newPage();
    const unanswered = commandsInFlight(page);
    await page.goto(server.urls.main);
    await page.getByRole("button", { name: "Tap to record" }).and(page.locator(":enabled")).waitFor();
    await eventually(
      async () => (await sim.receivedCalls()).filter((call) => call.command === "refresh_global_expander"),
      (calls) => calls.length > 0,
      { timeout: 120000 },
    );
    const endTest = async () => {
      await eventually(unanswered, (commands) => commands.length === 0);
      assert.deepEqual(await sim.scriptedLeft(), {}, "answers were scripted that no call took");
    };
    return { server, chromium, sim, page, endTest };
  } catch (failure) {
    await chromium?.close();
    await server.stop();
    throw failure;
  }
}

// The layout check of a screenshot: every visible control of `region` lies inside `bounds` (a
// box; the region's own when none) and overlaps no other, and the page does not scroll sideways.
// Controls scrolled out of an enclosing `clip` element (a selector) are off screen; those half out
// of it count with their visible part. The visible elements matching `oneLine` (a selector) are one-line
// texts that must stay in the frame and be cut with an ellipsis. `name` labels the failures.
export async function assertControlsLaidOut(region, name, { bounds, clip, oneLine } = {}) {
  const frame = bounds ?? (await region.boundingBox());
  const wide = await region.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
  assert.ok(wide <= 0, `${name}: the page is ${wide} px wider than its window`);
  if (oneLine) {
    const texts = await region.evaluate(
      (root, selector) =>
        [...root.querySelectorAll(selector)]
          .filter((el) => el.offsetParent !== null)
          .map((el) => {
            const style = getComputedStyle(el);
            const box = el.getBoundingClientRect();
            const cut = style.textOverflow === "ellipsis" && /^(nowrap|pre)$/.test(style.whiteSpace) && /^(hidden|clip)$/.test(style.overflowX);
            return { text: el.textContent.slice(0, 40), cut, left: box.left, right: box.right };
          }),
      oneLine,
    );
    assert.ok(texts.length > 0, `${name}: no one-line text matches ${oneLine}`);
    for (const text of texts) {
      assert.ok(text.cut, `${name}: "${text.text}" is not cut with an ellipsis`);
      assert.ok(text.left >= frame.x - 0.5 && text.right <= frame.x + frame.width + 0.5, `${name}: "${text.text}" leaves its frame`);
    }
  }
  const boxes = await region.evaluate((root, clipSelector) => {
    // The part of a control inside every enclosing `clip` element (a list scrolling in a pane).
    const visiblePart = (el) => {
      const box = el.getBoundingClientRect();
      let part = { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
      for (let panel = clipSelector ? el.closest(clipSelector) : null; panel; panel = panel.parentElement?.closest(clipSelector) ?? null) {
        const edges = panel.getBoundingClientRect();
        part = { ...part, top: Math.max(part.top, edges.top), bottom: Math.min(part.bottom, edges.bottom) };
        if (part.bottom <= part.top) return null;
      }
      return part;
    };
    return [...root.querySelectorAll("button, select, input, [role=switch]")]
      .filter((el) => el.offsetParent !== null)
      .map((el) => ({ label: el.getAttribute("aria-label") ?? el.textContent, box: visiblePart(el) }))
      .filter((entry) => entry.box !== null)
      .map(({ label, box }) => ({ label, ...box }));
  }, clip ?? null);
  for (const box of boxes) {
    assert.ok(box.left >= frame.x - 0.5 && box.right <= frame.x + frame.width + 0.5, `${name}: ${box.label} leaves its frame`);
  }
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, b] = [boxes[i], boxes[j]];
      const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
      assert.equal(overlap, false, `${name}: ${a.label} overlaps ${b.label}`);
    }
  }
}

// The folder page tests keep their screenshots in (build/page-screenshots).
export function screenshotFolder() {
  const folder = path.join(process.env.MT_UI_DIR, "..", "build", "page-screenshots");
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// Keeps a screenshot of the page as `<file>.png` and checks the layout of `region` in it (the
// options of `assertControlsLaidOut`).
export async function keepScreenshot(page, region, file, options = {}) {
  await page.screenshot({ path: path.join(screenshotFolder(), `${file}.png`), animations: "disabled" });
  await assertControlsLaidOut(region, file, options);
}

// Keeps a screenshot of an editor sheet over the window and checks it: its size ([width,
// height]), its header (the description on its own line under the title, the close button at the
// right), its layout with the panes that scroll, and its one-line texts (the title, description
// and hint, and those `oneLine` adds).
export async function keepSheetScreenshot(page, sheet, file, size, { oneLine = "" } = {}) {
  const box = await sheet.boundingBox();
  assert.deepEqual([box.width, box.height], size, `${file}: the sheet's size`);
  const header = await sheet.evaluate((root) => {
    const edges = (selector) => root.querySelector(selector)?.getBoundingClientRect().toJSON() ?? null;
    return { title: edges(".mt-sheet-title"), description: edges(".mt-sheet-description"), close: edges(".mt-sheet-close") };
  });
  if (header.description) assert.ok(header.description.top >= header.title.bottom - 0.5, `${file}: the description is not under the title`);
  assert.ok(box.x + box.width - header.close.right <= 24, `${file}: the close button is not at the sheet's right`);
  await keepScreenshot(page, sheet, file, {
    clip: ".mt-sheet-body, .mt-pane-list, .mt-pane-detail, .mt-virtual-list, .mt-review-list",
    oneLine: `.mt-sheet-title h2, .mt-sheet-description, .mt-sheet-hint${oneLine ? `, ${oneLine}` : ""}`,
  });
}

// Texts that must show whole: every visible element of `selector` in `region` holds its text on
// one line without cutting it. A field's text is its value or else its hint, a list's the chosen
// entry (measured in the field's font against the room inside its padding and, for a list, its
// arrow); any other element's text must neither overflow its box nor wrap.
export async function assertTextsWhole(region, selector, name) {
  const faults = await region.evaluate((root, wanted) => {
    const LIST_ARROW_PX = 20;
    const measure = document.createElement("canvas").getContext("2d");
    return [...root.querySelectorAll(wanted)]
      .filter((el) => el.offsetParent !== null)
      .flatMap((el) => {
        const style = getComputedStyle(el);
        if (el instanceof HTMLInputElement || el instanceof HTMLSelectElement) {
          const text = el instanceof HTMLSelectElement ? (el.selectedOptions[0]?.textContent ?? "") : el.value || el.placeholder;
          measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - (el instanceof HTMLSelectElement ? LIST_ARROW_PX : 0);
          const needed = measure.measureText(text).width;
          return needed > room ? [`"${text}" needs ${Math.ceil(needed)} px and has ${Math.floor(room)}`] : [];
        }
        const lines = document.createRange();
        lines.selectNodeContents(el);
        const tops = new Set([...lines.getClientRects()].map((box) => Math.round(box.bottom)));
        if (tops.size > 1) return [`"${el.textContent}" wraps onto ${tops.size} lines`];
        return el.scrollWidth > el.clientWidth + 0.5 ? [`"${el.textContent}" is cut (${el.scrollWidth} px in ${el.clientWidth})`] : [];
      });
  }, selector);
  assert.deepEqual(faults, [], `${name}: texts not shown whole`);
}

// A loopback HTTPS server of model files for the page server's downloads (its address and
// certificate go to MT_TEST_MODEL_SERVER and MT_TEST_MODEL_TRUST_ANCHOR). `bodies` maps request
// paths to their bytes; the file at `heldPath` sends a quarter, a moment later another, then
// waits for `release()`. Every request path is kept in `requests`.
export async function startModelServer(bodies, heldPath) {
  const keys = fs.mkdtempSync(path.join(os.tmpdir(), "mt-model-server-"));
  const [cert, key] = [path.join(keys, "cert.pem"), path.join(keys, "key.pem")];
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"], { stdio: "ignore" });
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const requests = [];
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (request, response) => {
    requests.push(request.url);
    const body = bodies[request.url];
    if (!body) return response.writeHead(404).end();
    response.writeHead(200, { "Content-Length": body.length });
    if (request.url !== heldPath) return response.end(body);
    const quarter = Math.floor(body.length / 4);
    response.write(body.subarray(0, quarter));
    setTimeout(() => {
      response.write(body.subarray(quarter, 2 * quarter));
      held.then(() => response.end(body.subarray(2 * quarter)));
    }, 300);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `https://127.0.0.1:${server.address().port}`,
    trustAnchor: cert,
    requests,
    release,
    close: () => {
      release();
      server.close();
      fs.rmSync(keys, { recursive: true, force: true });
    },
  };
}
