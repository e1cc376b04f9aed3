// What a key press in the shortcut capture box makes of the shortcut, and the restore of a
// saved shortcut when the page starts.

import { errorText } from "./format";
import { DEFAULT_HOTKEY } from "./settings";
import type { Invoke } from "./settings_push";

const NAMED_CODES: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backquote: "`",
};

const LETTER_CODE = /^Key([A-Z])$/;
const DIGIT_CODE = /^Digit([0-9])$/;
const FUNCTION_CODE = /^F([1-9]|1[0-2])$/;

// The key name of a physical key code, or null for a key the capture does not take.
export function captureKeyName(code: string): string | null {
  if (Object.hasOwn(NAMED_CODES, code)) return NAMED_CODES[code];
  const letter = LETTER_CODE.exec(code) ?? DIGIT_CODE.exec(code);
  if (letter) return letter[1];
  return FUNCTION_CODE.test(code) ? code : null;
}

export interface CaptureKey {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type CaptureStep =
  | { kind: "cancel" }
  | { kind: "ignore" }
  | { kind: "error"; message: string }
  | { kind: "apply"; shortcut: string };

export const MODIFIER_REQUIRED = "At least one modifier key is required (Ctrl, Alt, Shift or Super)";

export function captureStep(key: CaptureKey): CaptureStep {
  if (key.code === "Escape") return { kind: "cancel" };
  const name = captureKeyName(key.code);
  if (name === null) return { kind: "ignore" };
  const modifiers: string[] = [];
  if (key.ctrlKey) modifiers.push("Control");
  if (key.metaKey) modifiers.push("Super");
  if (key.shiftKey) modifiers.push("Shift");
  if (key.altKey) modifiers.push("Alt");
  if (modifiers.length === 0) return { kind: "error", message: MODIFIER_REQUIRED };
  return { kind: "apply", shortcut: [...modifiers, name].join("+") };
}

export const RESTORE_ATTEMPTS = 10;
export const RESTORE_INTERVAL_MS = 500;

// Puts a saved non-default shortcut back in force: up to 10 tries, 500 ms apart. Answers a
// function that stops the pending tries.
export function restoreSavedShortcut(invoke: Invoke, saved: string | null | undefined): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  if (!saved || saved === DEFAULT_HOTKEY) return () => undefined;
  const attempt = (n: number) => {
    invoke("change_global_shortcut", { shortcutStr: saved }).then(
      () => console.info(`[Hotkey] Restored shortcut ${saved}`),
      (error) => {
        if (stopped) return;
        if (n >= RESTORE_ATTEMPTS) {
          console.warn("[Hotkey] Failed to restore shortcut, using default:", errorText(error));
          return;
        }
        timer = setTimeout(() => attempt(n + 1), RESTORE_INTERVAL_MS);
      },
    );
  };
  attempt(1);
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}
