// The idle orb on Home in Chromium against the program on the simulated platform, on the page's
// own clock: its ring is one still frame with the highlight at the top, whatever the motion
// preference, so that an idle window paints nothing.

import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";

import { openBootedMainWindow, pauseClockAhead } from "./page_host_support.mjs";

let server;
let endTest;
let chromium;
let sim;

before(async () => {
  ({ server, chromium, sim, endTest } = await openBootedMainWindow("brackenmoor-storage"));
});

afterEach(() => endTest());

after(async () => {
  await chromium?.close();
  await server?.stop();
});

// The ring's ticks as drawn: end points, colour and opacity of each.
const ringOf = (home) =>
  home.locator(".mt-orb-ring").evaluate((ring) => ({
    turn: ring.style.transform,
    ticks: [...ring.querySelectorAll("line")].map((line) => ["x2", "y2", "stroke", "stroke-opacity"].map((name) => line.getAttribute(name)).join(" ")),
  }));

// The idle ring ran a style-sheet animation, later a turn every 125 ms: on a desktop that draws
// in software the idle window then cost a fifth of a core or more.
test("idle, the ring stands still with its highlight at the top and no animation runs, with and without reduced motion", async () => {
  await chromium.context.clock.install();
  for (const reducedMotion of ["no-preference", "reduce"]) {
    const home = await chromium.context.newPage();
    try {
      await home.emulateMedia({ reducedMotion });
      await sim.scriptAnswer("initialize_engine", null);
      await home.goto(server.urls.main);
      await home.getByRole("button", { name: "Tap to record" }).and(home.locator(":enabled")).waitFor();
      await pauseClockAhead(home);
      const first = await ringOf(home);
      // The brightest tick is the first, at the top.
      const opacities = first.ticks.map((tick) => Number(tick.split(" ")[3]));
      assert.equal(opacities.indexOf(Math.max(...opacities)), 0, reducedMotion);
      await home.clock.runFor(3000);
      assert.deepEqual(await ringOf(home), first, reducedMotion);
      assert.equal(await home.evaluate(() => document.getAnimations().length), 0, reducedMotion);
    } finally {
      await home.close();
      await chromium.context.clock.resume();
    }
  }
});
