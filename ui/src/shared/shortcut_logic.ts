// The Text Shortcuts window's logic: spoken names (normal form, cleaning, checks, the reversed
// test and the suggestion), trigger checks, the macro preview, the categories offered, and the
// import file with its banner.

import { currentEdition, type EditionConfig } from "./edition";
import { countNoun } from "./format";

export const TRIGGER_MESSAGE = "A trigger is one word, like /so. Spaces stop it from expanding.";
export const SPOKEN_NAME_MESSAGE = "Say words here, not the trigger. For example: sign off.";
export const NOT_A_SHORTCUTS_EXPORT = "The file is not a shortcuts export.";

export const SHORTCUT_CATEGORIES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "general", label: "General" },
  { value: "email", label: "Email" },
  { value: "medical", label: "Medical" },
  { value: "legal", label: "Legal" },
  { value: "finance", label: "Finance" },
  { value: "insurance", label: "Insurance" },
];

export const MACROS: ReadonlyArray<{ text: string; tooltip: string }> = [
  { text: "%date%", tooltip: "Full date (February 15, 2026)" },
  { text: "%shortdate%", tooltip: "Short date (02/15/2026)" },
  { text: "%time%", tooltip: "Current time (2:30 PM)" },
  { text: "%datetime%", tooltip: "Date and time" },
  { text: "%day%", tooltip: "Day of week (Saturday)" },
  { text: "%clipboard%", tooltip: "Clipboard contents" },
];

const NOT_WORD_RUN = /[^\p{L}\p{N}]+/u;
const WORD_CHAR = /[\p{L}\p{N}]/u;
const LEADING_NON_WORD = /^[^\p{L}\p{N}]+/u;
const OPENING_MARKS = new Set(['"', "'", "(", "[", "\u2018", "\u201C"]);
const WORDS_ONLY = /^[\p{L}\p{N}]+(?:\s+[\p{L}\p{N}]+)*$/u;
const HAS_LETTER = /\p{L}/u;
const FIELD = /\{[A-Za-z0-9_]+\}/g;

export function spokenNameNormalForm(name: string): string {
  const pieces = name.toLowerCase().split(NOT_WORD_RUN).filter((piece) => piece !== "");
  let start = 0;
  while (start < pieces.length && pieces[start] === "insert") start += 1;
  return pieces.slice(start).join(" ");
}

// The name as saved: blanks collapsed and every leading "insert" taken off.
export function cleanSpokenName(name: string): string {
  let text = name.trim().replace(/\s+/g, " ");
  for (;;) {
    if (text.slice(0, 6).toLowerCase() !== "insert") break;
    const next = text.charAt(6);
    if (next !== "" && WORD_CHAR.test(next)) break;
    text = text.slice(6).replace(LEADING_NON_WORD, "");
  }
  return spokenNameNormalForm(text) === "" ? "" : text;
}

export function triggerMessage(trigger: string): string | null {
  return /\s/.test(trigger.trim()) ? TRIGGER_MESSAGE : null;
}

export function spokenNameMessage(name: string): string | null {
  const first = name.trim().charAt(0);
  if (first === "" || WORD_CHAR.test(first) || OPENING_MARKS.has(first)) return null;
  return SPOKEN_NAME_MESSAGE;
}

// A trigger of plain words with a spoken name that looks like a trigger: the two were typed the
// wrong way round.
export function looksReversed(trigger: string, spokenName: string): boolean {
  const t = trigger.trim();
  const name = spokenName.trim();
  return WORDS_ONLY.test(t) && HAS_LETTER.test(t) && spokenNameMessage(name) !== null && !/\s/.test(name);
}

// The "Use" suggestion for a spoken name that fails its check, or null when nothing is left.
export function spokenNameSuggestion(name: string): string | null {
  const suggestion = name.trim().replace(LEADING_NON_WORD, "");
  return WORD_CHAR.test(suggestion) ? suggestion : null;
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

export function previewExpansion(expansion: string, now: Date): string {
  const longDate = now.toLocaleDateString("en-US", { month: "long", day: "numeric", year: "numeric" });
  const time = now.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
  return expansion
    .replaceAll("%date%", longDate)
    .replaceAll("%shortdate%", `${pad(now.getMonth() + 1)}/${pad(now.getDate())}/${now.getFullYear()}`)
    .replaceAll("%time%", time)
    .replaceAll("%datetime%", `${longDate} at ${time}`)
    .replaceAll("%day%", now.toLocaleDateString("en-US", { weekday: "long" }))
    .replace(FIELD, "___")
    .replaceAll("%clipboard%", "[clipboard]");
}

const EDITION_SHORTCUT_CATEGORY: Record<string, string | undefined> = {
  legal: "legal",
  healthcare: "medical",
  finance: "finance",
  insurance: "insurance",
};

// The filter's categories: general, email, the edition's own and those in use.
export function offeredCategories(used: Iterable<string>, edition: EditionConfig = currentEdition): string[] {
  const wanted = new Set(["general", "email", ...used]);
  const own = EDITION_SHORTCUT_CATEGORY[edition.id];
  if (own) wanted.add(own);
  return SHORTCUT_CATEGORIES.map((c) => c.value).filter((value) => wanted.has(value)).concat([...wanted].filter((v) => !SHORTCUT_CATEGORIES.some((c) => c.value === v)));
}

export interface ShortcutImportEntry {
  trigger: string;
  expansion: string;
  category: string;
  case_sensitive: boolean;
  enabled: boolean;
  spoken_name: string;
}

export function readShortcutsFile(text: string): { entries: ShortcutImportEntry[]; dropped: number } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(NOT_A_SHORTCUTS_EXPORT);
  }
  if (!Array.isArray(parsed)) throw new Error(NOT_A_SHORTCUTS_EXPORT);
  const entries: ShortcutImportEntry[] = [];
  let dropped = 0;
  for (const item of parsed) {
    const entry = item as Record<string, unknown> | null;
    if (!entry || typeof entry !== "object" || Array.isArray(entry) || typeof entry.trigger !== "string" || typeof entry.expansion !== "string") {
      dropped += 1;
      continue;
    }
    entries.push({
      trigger: entry.trigger,
      expansion: entry.expansion,
      category: typeof entry.category === "string" && entry.category !== "" ? entry.category : "general",
      case_sensitive: typeof entry.case_sensitive === "boolean" ? entry.case_sensitive : true,
      enabled: typeof entry.enabled === "boolean" ? entry.enabled : true,
      spoken_name: typeof entry.spoken_name === "string" ? entry.spoken_name : "",
    });
  }
  return { entries, dropped };
}

export interface SnippetImportResult {
  added: number;
  duplicates: number;
  invalid: number;
  spoken_names_dropped: number;
  rejected: { trigger: string; reason: string }[];
}

export function shortcutImportBanner(result: SnippetImportResult, dropped: number): string {
  const parts = [`Added ${countNoun(result.added, "shortcut")}`];
  if (result.duplicates > 0) parts.push(`skipped ${countNoun(result.duplicates, "shortcut")} whose trigger already exists`);
  const incomplete = result.invalid - result.rejected.length + dropped;
  if (incomplete > 0) parts.push(`ignored ${countNoun(incomplete, "incomplete entry", "incomplete entries")}`);
  if (result.rejected.length > 0) {
    const named = result.rejected
      .slice(0, 3)
      .map((r) => `${r.trigger} (${r.reason})`)
      .join("; ");
    const rest = result.rejected.length - 3;
    parts.push(`did not import ${countNoun(result.rejected.length, "shortcut")} that could not work: ${named}${rest > 0 ? `, and ${rest} more` : ""}`);
  }
  if (result.spoken_names_dropped > 0) {
    parts.push(`added ${countNoun(result.spoken_names_dropped, "shortcut")} without its spoken name because another shortcut already uses it`);
  }
  return `${parts.join(", ")}.`;
}
