// Small formatters the pages share: error texts, counts, clocks, relative times, sources, word
// counts, key caps of a hot key and the colour of an application's initial.

import { isWindows } from "./edition";
import { DEFAULT_HOTKEY } from "./settings";

// Every failure the pages show: a plain text as it is, else its message, else its text form.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

let numberFormat: Intl.NumberFormat | null = null;

export function formatCount(n: number): string {
  numberFormat ??= new Intl.NumberFormat();
  return numberFormat.format(n);
}

// "1 word", "2 words": singular only for exactly 1.
export function countNoun(n: number, singular: string, plural = `${singular}s`): string {
  return `${formatCount(n)} ${n === 1 ? singular : plural}`;
}

export function formatClock(seconds: number | null | undefined): string {
  const whole = typeof seconds === "number" && seconds > 0 ? Math.round(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

function localMidnight(at: Date): number {
  return new Date(at.getFullYear(), at.getMonth(), at.getDate()).getTime();
}

export function relativeTime(date: string | number | Date, now: Date = new Date()): string {
  const then = new Date(date);
  if (Number.isNaN(then.getTime())) return "";
  const difference = now.getTime() - then.getTime();
  if (difference < 60_000) return "Just now";
  if (difference < 3_600_000) return `${Math.floor(difference / 60_000)}m ago`;
  if (then.getTime() >= localMidnight(now)) return `${Math.floor(difference / 3_600_000)}h ago`;
  const days = Math.round((localMidnight(now) - localMidnight(then)) / 86_400_000);
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days}d ago`;
  return then.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export function sourceLabel(source: string | null | undefined): string {
  if (!source) return "Dictation";
  if (source === "system_hotkey") return "Global hotkey";
  if (source === "microphone") return "Microphone";
  if (source.startsWith("file:")) return source.slice(5) === "" ? "Imported file" : source.slice(5);
  return source;
}

const BLANKS = /\s+/;

export function countWords(text: string | null | undefined): number {
  return (text ?? "").split(BLANKS).filter((piece) => piece !== "").length;
}

// The keys as this desktop names them (the pages' build for it): the logo key is Super.
const WINDOWS_KEYS: Record<string, string> = {
  commandorcontrol: "Ctrl",
  cmdorctrl: "Ctrl",
  control: "Ctrl",
  ctrl: "Ctrl",
  shift: "Shift",
  alt: "Alt",
  option: "Alt",
  super: "Super",
  meta: "Super",
  command: "Super",
  cmd: "Super",
};

const OTHER_PLATFORM_KEYS: Record<string, string> = {
  commandorcontrol: "⌘",
  cmdorctrl: "⌘",
  command: "⌘",
  cmd: "⌘",
  super: "⌘",
  meta: "⌘",
  control: "⌃",
  ctrl: "⌃",
  shift: "⇧",
  alt: "⌥",
  option: "⌥",
};

const NAMED_KEYS: Record<string, string> = {
  space: "Space",
  enter: "↩",
  return: "↩",
  escape: "esc",
  esc: "esc",
  tab: "Tab",
  backspace: "⌫",
  delete: "⌦",
  up: "↑",
  arrowup: "↑",
  down: "↓",
  arrowdown: "↓",
  left: "←",
  arrowleft: "←",
  right: "→",
  arrowright: "→",
};

const LETTER_KEY = /^key([a-z])$/;
const DIGIT_KEY = /^digit([0-9])$/;

export function hotkeyLabels(accelerator: string | null | undefined, windows: boolean = isWindows): string[] {
  const modifiers = windows ? WINDOWS_KEYS : OTHER_PLATFORM_KEYS;
  return (accelerator ?? DEFAULT_HOTKEY)
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => {
      const lower = part.toLowerCase();
      const named = Object.hasOwn(modifiers, lower) ? modifiers[lower] : Object.hasOwn(NAMED_KEYS, lower) ? NAMED_KEYS[lower] : undefined;
      if (named !== undefined) return named;
      const letter = LETTER_KEY.exec(lower) ?? DIGIT_KEY.exec(lower);
      if (letter) return letter[1].toUpperCase();
      return [...part].length === 1 ? part.toUpperCase() : part;
    });
}

// The colour of an application's initial: a case-sensitive hash of the name's UTF-16 units.
export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return `hsl(${h % 360}, 48%, 44%)`;
}

// The local date as "YYYY-MM-DD".
export function localDateText(at: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
}
