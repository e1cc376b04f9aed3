// The Dragon switch wizard's texts: the scope, step and item lines of a reviewed item, the
// grouping for the review, the import button and outcome sentences, and the report of what
// did not come across. Pure functions, so that the help centre and node tests can use them.

import { countNoun, formatCount } from "./format";
import type { ImportPreview } from "./import_review_logic";
import type { VoiceCommandStep } from "./voice_command_steps";

export const WIZARD_STEPS = ["Welcome", "Export from Dragon", "Choose files", "Review", "Done"] as const;
export const NARROW_WIDTH = 560;
export const REPORT_FILE_NAME = "dragon-not-brought-across.txt";

export interface DragonItem {
  id: number;
  name: string;
  status: string;
  target: "text_shortcut" | "voice_command" | null;
  type_label: string;
  reason: string | null;
  warnings: string[];
  default_selected: boolean;
  review_first: boolean;
  enabled: boolean;
  scope: { kind: string; window_title?: string; application_name?: string; application?: string };
  shortcut?: { trigger: string; spoken_name: string; expansion: string } | null;
  command?: { phrase: string; steps: VoiceCommandStep[] } | null;
}

export interface DragonReview {
  token: string;
  file_name: string;
  notes: string[];
  counts: { text_shortcuts: number; voice_commands: number; scoped: number };
  items: DragonItem[];
}

export interface DragonApplyResult {
  added_shortcuts: number;
  added_commands: number;
  snippet_ids: string[];
  command_ids: string[];
  skipped: { item_id: number; name: string; reason: string }[];
}

export interface DragonUndoResult {
  removed_shortcuts: number;
  removed_commands: number;
}

const singleSpaced = (text: string) => text.replace(/\s+/g, " ").trim();

export function scopeLine(item: DragonItem): string | null {
  const { kind, window_title, application_name, application } = item.scope;
  if (kind === "window") return window_title ? `Only in the window "${window_title}"` : "Only in one window";
  if (kind === "application") return `Only in ${application_name || application || "one program"}`;
  return null;
}

export function stepText(step: VoiceCommandStep): string {
  if (step.type === "text") return singleSpaced(step.text);
  if (step.type === "key") return `[${step.key}${step.times > 1 ? ` x${step.times}` : ""}]`;
  if (step.type === "wait") return `[wait ${step.ms / 1000} s]`;
  return step.trigger;
}

export function itemLine(item: DragonItem): string {
  if (item.shortcut) {
    const { spoken_name, trigger, expansion } = item.shortcut;
    return `Say "insert ${spoken_name}" or type ${trigger}. ${singleSpaced(expansion)}`;
  }
  if (item.command) return `Say "${item.command.phrase}". ${item.command.steps.map(stepText).join(" ")}`;
  return "";
}

export function flagsLine(item: DragonItem): string {
  const parts: string[] = [];
  const scope = scopeLine(item);
  if (scope) parts.push(`${scope}.`);
  if (item.review_first) parts.push("Check first.");
  if (!item.enabled) parts.push("Switched off in Dragon.");
  for (const warning of item.warnings) {
    if (!warning.startsWith("Switched off") && !warning.startsWith("Dragon limited")) parts.push(warning);
  }
  return parts.join(" ");
}

export interface ReviewGroups {
  shortcuts: DragonItem[];
  commands: DragonItem[];
  notReady: DragonItem[];
}

export function groupItems(review: DragonReview | null): ReviewGroups {
  const items = review?.items ?? [];
  const ready = items.filter((i) => i.status === "ready");
  return {
    shortcuts: ready.filter((i) => i.target === "text_shortcut"),
    commands: ready.filter((i) => i.target === "voice_command"),
    notReady: items.filter((i) => i.status !== "ready"),
  };
}

export function initiallyTicked(review: DragonReview): Set<number> {
  return new Set(review.items.filter((i) => i.status === "ready" && i.default_selected).map((i) => i.id));
}

export type ReviewTab = "words" | "shortcuts" | "commands" | "skipped";

export function firstReviewTab(groups: ReviewGroups, hasWords: boolean): ReviewTab {
  if (groups.shortcuts.length > 0) return "shortcuts";
  if (groups.commands.length > 0) return "commands";
  return hasWords ? "words" : "skipped";
}

export function tickedLine(items: readonly DragonItem[], ticked: ReadonlySet<number>): string {
  const on = items.filter((i) => ticked.has(i.id)).length;
  const scoped = items.filter((i) => i.scope.kind === "window" || i.scope.kind === "application").length;
  const limited =
    scoped > 0
      ? ` ${formatCount(scoped)} ${scoped === 1 ? "item is" : "items are"} limited to one program or window in Dragon and would run everywhere here, so ${scoped === 1 ? "it starts" : "they start"} unticked.`
      : "";
  return `${formatCount(on)} of ${formatCount(items.length)} ticked.${limited}`;
}

export function importButtonText(groups: ReviewGroups, ticked: ReadonlySet<number>, busy: boolean, narrow: boolean): string {
  if (busy) return "Importing...";
  const shortcuts = groups.shortcuts.filter((i) => ticked.has(i.id)).length;
  const commands = groups.commands.filter((i) => ticked.has(i.id)).length;
  if (shortcuts + commands === 0) return "Finish without importing";
  if (narrow) return "Import selected";
  const parts: string[] = [];
  if (shortcuts > 0) parts.push(countNoun(shortcuts, "text shortcut"));
  if (commands > 0) parts.push(countNoun(commands, "voice command"));
  return `Import ${parts.join(" and ")}`;
}

export function appliedSentence(result: DragonApplyResult): string {
  const skipped = result.skipped.length;
  return (
    `Added ${countNoun(result.added_shortcuts, "text shortcut")} and ${countNoun(result.added_commands, "voice command")}.` +
    (skipped > 0 ? ` ${formatCount(skipped)} ${skipped === 1 ? "item was" : "items were"} skipped because something changed since the review.` : "")
  );
}

export function undoneSentence(result: DragonUndoResult): string {
  return `Removed ${countNoun(result.removed_shortcuts, "text shortcut")} and ${countNoun(result.removed_commands, "voice command")}. Your shortcuts and commands are as they were before this import.`;
}

export function wordsLine(words: number, fileName: string): string {
  return `${countNoun(words, "new word")} in ${fileName}. Words go into your Personal Dictionary. You choose which ones in the next window, and nothing is added until you press Import there.`;
}

export function skippedVocabularyLine(skipped: number): string {
  return `${countNoun(skipped, "line")} of the vocabulary file ${skipped === 1 ? "was" : "were"} skipped. They are in the report on the last screen.`;
}

export interface ReportInput {
  commands: { name: string; review: DragonReview } | null;
  vocabulary: { name: string; review: ImportPreview } | null;
  applied: DragonApplyResult | null;
  ticked: ReadonlySet<number>;
  // On Done the items left unticked count too.
  done: boolean;
}

// The report of what did not come across, and its count.
export function notBroughtAcross(input: ReportInput): { text: string; count: number } {
  const lines = ["Not brought across from Dragon", ""];
  let count = 0;
  if (input.commands) {
    const groups = groupItems(input.commands.review);
    lines.push(`Commands file: ${input.commands.name}`);
    const listed = new Set<number>();
    for (const item of groups.notReady) {
      listed.add(item.id);
      lines.push(`- ${item.name} (${item.type_label}${item.status === "duplicate" ? ", already here" : ""}): ${item.reason ?? ""}`);
      count += 1;
    }
    for (const skipped of input.applied?.skipped ?? []) {
      if (listed.has(skipped.item_id)) continue;
      listed.add(skipped.item_id);
      lines.push(`- ${skipped.name}: ${skipped.reason}`);
      count += 1;
    }
    const unticked = input.done ? [...groups.shortcuts, ...groups.commands].filter((i) => !input.ticked.has(i.id)) : [];
    if (unticked.length > 0) {
      lines.push("", "Left unticked on the review:");
      for (const item of unticked) lines.push(`- ${item.name}${item.warnings.length > 0 ? `: ${item.warnings[0]}` : ""}`);
      count += unticked.length;
    }
  }
  const vocabulary = input.vocabulary;
  if (vocabulary && vocabulary.review.skipped_total > 0) {
    lines.push("", `Vocabulary file: ${vocabulary.name}`);
    for (const line of vocabulary.review.skipped) lines.push(`- Line ${line.line} ${line.text || "(empty)"}: ${line.reason}`);
    const rest = vocabulary.review.skipped_total - vocabulary.review.skipped.length;
    if (rest > 0) lines.push(`- and ${formatCount(rest)} more lines`);
    count += vocabulary.review.skipped_total;
  }
  if (lines.length === 2) lines.push("Everything in the files came across or was left by choice.");
  return { text: lines.join("\n"), count };
}

// The first row to draw and how many, for a list of fixed-height rows: the rows in view plus
// four above and below.
export function visibleRowRange(scrollTop: number, viewHeight: number, rowHeight: number, rows: number): { first: number; count: number } {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - 4);
  const last = Math.min(rows, Math.ceil((scrollTop + viewHeight) / rowHeight) + 4);
  return { first, count: Math.max(0, last - first) };
}

export function commandsSlotLine(review: DragonReview): string {
  return `${countNoun(review.counts.text_shortcuts, "auto-text")}, ${countNoun(review.counts.voice_commands, "command")}`;
}
