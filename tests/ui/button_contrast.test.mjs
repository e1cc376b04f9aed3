// Every button the main window draws stays readable in each of its states: at rest, under the
// pointer, with keyboard focus and pressed, in the dark and the light theme. The states are forced
// through the browser's developer protocol; the contrast is the WCAG ratio of the computed text
// colour over the button's background composited down to the first opaque layer (4.5:1 for text,
// 3:1 for the drawn icon of a button without text).

import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";

import { openBootedMainWindow } from "./page_host_support.mjs";

const STORE_KEY = "brackenmoor-storage";
const STATES = [[], ["hover"], ["focus", "focus-visible"], ["hover", "active"]];

let server;
let endTest;
let chromium;
let page;
let cdp;

before(async () => {
  ({ server, chromium, page, endTest } = await openBootedMainWindow(STORE_KEY));
  cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
});

afterEach(() => endTest());

after(async () => {
  chromium?.assertNoPolicyViolations();
  await chromium?.close();
  await server?.stop();
});

// Runs in the page with the button as `this`: the lowest contrast of its texts (or of its icon
// when it has none) and the ratio that applies.
function lowestContrast() {
  const parse = (text) => {
    const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : null;
  };
  const over = (top, base) => top.slice(0, 3).map((c, i) => c * top[3] + base[i] * (1 - top[3])).concat(1);
  const luminance = (rgb) => {
    const [r, g, b] = rgb.slice(0, 3).map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colours beneath `el`: its own and its ancestors' backgrounds down to an opaque one; a
  // gradient counts with each of its stops.
  const backgroundsOf = (el) => {
    const layers = [];
    for (let node = el; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const stops = (style.backgroundImage.match(/rgba?\([^)]*\)/g) ?? []).map(parse);
      if (stops.length > 0 && stops.every((stop) => stop[3] === 1)) return stops.map((stop) => layers.reduceRight((base, layer) => over(layer, base), stop));
      const colour = parse(style.backgroundColor);
      if (colour && colour[3] > 0) layers.push(colour);
      if (colour && colour[3] === 1) break;
    }
    const canvas = getComputedStyle(document.documentElement).colorScheme === "light" ? [255, 255, 255, 1] : [18, 18, 18, 1];
    return [layers.reduceRight((base, layer) => over(layer, base), canvas)];
  };
  const worst = (el, colourText) => {
    const colour = parse(colourText);
    return Math.min(...backgroundsOf(el).map((base) => ratio(over(colour, base), base)));
  };
  const texts = [this, ...this.querySelectorAll("*")].filter(
    (el) => el.getClientRects().length > 0 && [...el.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== ""),
  );
  const label = (this.getAttribute("aria-label") ?? this.textContent).trim().slice(0, 40);
  if (texts.length === 0) return { label, contrast: worst(this, getComputedStyle(this).color), needed: 3 };
  return { label, contrast: Math.min(...texts.map((el) => worst(el, getComputedStyle(el).color))), needed: 4.5 };
}

// Every visible, enabled button of the page outside inert regions, checked in every state. A
// switch draws its state with its knob, not with text or an icon, and is left out.
async function checkButtons(where) {
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: "button:not(:disabled):not([role=switch])" });
  const failures = [];
  let checked = 0;
  for (const nodeId of nodeIds) {
    const { object } = await cdp.send("DOM.resolveNode", { nodeId });
    const shown = await cdp.send("Runtime.callFunctionOn", {
      objectId: object.objectId,
      functionDeclaration: "function () { return this.getClientRects().length > 0 && !this.closest('[inert]') && getComputedStyle(this).visibility !== 'hidden'; }",
      returnByValue: true,
    });
    if (!shown.result.value) continue;
    checked += 1;
    for (const state of STATES) {
      await cdp.send("CSS.forcePseudoState", { nodeId, forcedPseudoClasses: state });
      const { result } = await cdp.send("Runtime.callFunctionOn", { objectId: object.objectId, functionDeclaration: lowestContrast.toString(), returnByValue: true });
      const { label, contrast, needed } = result.value;
      if (!(contrast >= needed)) failures.push(`${where}: "${label}" ${state.join("+") || "at rest"} ${contrast.toFixed(2)}:1 (needs ${needed}:1)`);
    }
    await cdp.send("CSS.forcePseudoState", { nodeId, forcedPseudoClasses: [] });
  }
  assert.ok(checked > 0, `${where}: no button was checked`);
  assert.deepEqual(failures, []);
}

async function setTheme(theme) {
  await page.evaluate((name) => document.documentElement.setAttribute("data-theme", name), theme);
}

for (const theme of ["dark", "light"]) {
  test(`every button of Home, Settings, an editor and Help is readable in every state (${theme})`, async () => {
    await setTheme(theme);
    await checkButtons(`${theme} Home`);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    await checkButtons(`${theme} Settings`);
    await settings.getByRole("tab", { name: "Text Shortcuts", exact: true }).click();
    await settings.getByRole("button", { name: "Manage Shortcuts" }).click();
    const editor = page.getByRole("dialog", { name: "Text Shortcuts" });
    await editor.waitFor();
    await checkButtons(`${theme} Text Shortcuts`);
    await page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Help", exact: true }).click();
    const help = page.getByRole("dialog", { name: "Help" });
    await help.waitFor();
    await checkButtons(`${theme} Help`);
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });
  });
}
