// Keyboard focus for a modal panel (a sheet or dialog drawn over the window): the panel takes
// focus when it opens, Tab and Shift+Tab go round its own controls, everything outside it is
// inert while it is open, and focus goes back to the control that opened it when it closes.
// Panels opened over one another stack: only the newest holds the keyboard.

import { useLayoutEffect } from "preact/hooks";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable='true']",
].join(", ");

interface ModalEntry {
  panel: HTMLElement;
  // The elements this panel made inert (those already inert are left to their owner).
  madeInert: Element[];
  // Where focus goes back to when the panel closes.
  opener: HTMLElement | null;
}

const stack: ModalEntry[] = [];
// The opener of a panel that has just closed, until focus has gone back to it: a panel that
// replaces the closed one (an editor opened from Settings) opens while focus is nowhere and
// takes this opener as its own.
let handover: HTMLElement | null = null;

// The controls of `panel` that Tab may reach, in document order.
export function tabbableIn(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest("[inert]") && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden",
  );
}

// Marks inert every element beside the panel and beside each of its ancestors up to <body>.
function inertOutside(panel: HTMLElement): Element[] {
  const made: Element[] = [];
  for (let node: HTMLElement | null = panel; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children) as Element[]) {
      if (sibling === node || sibling.hasAttribute("inert") || sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.setAttribute("inert", "");
      made.push(sibling);
    }
  }
  return made;
}

function onKeyDown(event: KeyboardEvent) {
  const top = stack[stack.length - 1];
  if (!top || event.key !== "Tab" || event.defaultPrevented) return;
  const controls = tabbableIn(top.panel);
  event.preventDefault();
  if (controls.length === 0) {
    top.panel.focus();
    return;
  }
  const at = controls.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : at < 0 || at === controls.length - 1 ? 0 : at + 1;
  controls[next].focus();
}

// Focus that lands outside the newest panel (a click on the backdrop, a control that vanished)
// is brought back to it.
function onFocusIn(event: FocusEvent) {
  const top = stack[stack.length - 1];
  if (!top || top.panel.contains(event.target as Node)) return;
  focusInto(top.panel);
}

function focusInto(panel: HTMLElement) {
  if (panel.contains(document.activeElement)) return;
  // The panel itself unless a control asks for focus: Enter then presses nothing by surprise.
  const target = panel.querySelector<HTMLElement>("[autofocus]") ?? panel;
  if (target === panel && !panel.hasAttribute("tabindex")) panel.setAttribute("tabindex", "-1");
  target.focus({ preventScroll: true });
}

// True when `panel` is the newest open modal panel: keys such as Escape belong to it.
export function holdsKeyboard(panel: HTMLElement | null): boolean {
  return panel !== null && stack[stack.length - 1]?.panel === panel;
}

// `panel` is the element with role="dialog". `enabled` false leaves the panel non-modal.
// A layout effect: the panel holds the keyboard, and its opener is read, from the moment it is
// in the page. A plain effect waits for the next frame, and a key pressed before it (a busy
// machine) went to the window beneath and took focus, and the opener, elsewhere.
export function useModalFocus(panel: { readonly current: HTMLElement | null }, enabled = true) {
  useLayoutEffect(() => {
    const element = panel.current;
    if (!enabled || !element) return;
    const focused = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    const opener = focused ?? handover;
    const entry: ModalEntry = { panel: element, madeInert: inertOutside(element), opener };
    if (stack.length === 0) {
      document.addEventListener("keydown", onKeyDown, true);
      document.addEventListener("focusin", onFocusIn, true);
    }
    stack.push(entry);
    focusInto(element);
    return () => {
      stack.splice(stack.indexOf(entry), 1);
      for (const el of entry.madeInert) el.removeAttribute("inert");
      handover = entry.opener;
      // A panel still open that was opened from inside this one gives focus back to this
      // panel's opener instead.
      for (const other of stack) {
        if (other.opener === null || element.contains(other.opener)) other.opener = entry.opener;
        // What this panel had made inert stays inert for the panels still open.
        other.madeInert.push(...inertOutside(other.panel));
      }
      if (stack.length === 0) {
        document.removeEventListener("keydown", onKeyDown, true);
        document.removeEventListener("focusin", onFocusIn, true);
      }
      // Back to the opener once the panel has gone; a panel beneath keeps focus when the opener
      // is no longer there.
      queueMicrotask(() => {
        handover = null;
        const beneath = stack[stack.length - 1];
        const back = entry.opener;
        if (back && back.isConnected && (!beneath || beneath.panel.contains(back))) back.focus({ preventScroll: true });
        else if (beneath) focusInto(beneath.panel);
      });
    };
  }, [enabled]);
}
