// Voice commands as the pages see them: the step records, the one-line summary of a command's
// steps (the help pages use it too), new steps, the wait choices and the import file reader.

import { formatCount } from "./format";

export type VoiceCommandStep =
  | { type: "text"; text: string }
  | { type: "key"; key: string; times: number }
  | { type: "wait"; ms: number }
  | { type: "shortcut"; trigger: string };

export type StepType = VoiceCommandStep["type"];

export interface VoiceCommand {
  id: string;
  phrase: string;
  steps: VoiceCommandStep[];
  enabled: boolean;
  created_at: string;
  updated_at: string;
}

export interface KeyChoice {
  id: string;
  label: string;
}

export const MAX_STEPS = 20;
export const WAIT_CHOICES_MS = [250, 500, 1000, 1500, 2000, 3000] as const;
export const NOT_AN_EXPORT = "The file is not a voice commands export.";

export const STEP_TYPES: ReadonlyArray<{ type: StepType; label: string }> = [
  { type: "text", label: "Insert text" },
  { type: "key", label: "Press key" },
  { type: "wait", label: "Wait" },
  { type: "shortcut", label: "Text shortcut" },
];

const SUMMARY_TEXT_LIMIT = 48;
// A line break with the blanks around it, empty lines included.
const LINE_BREAK_RUN = /\s*[\r\n]+\s*/g;

// Seconds without trailing zeros: 500 gives "0.5", 1000 gives "1".
export function secondsText(ms: number): string {
  return String(ms / 1000);
}

export function waitChoiceLabel(ms: number): string {
  return `${secondsText(ms)} second${ms === 1000 ? "" : "s"}`;
}

export function timesLabel(times: number): string {
  return times === 1 ? "once" : `${times} times`;
}

function stepPhrase(step: VoiceCommandStep, keyLabels: ReadonlyMap<string, string>): string {
  switch (step.type) {
    case "text": {
      const text = step.text.replace(LINE_BREAK_RUN, " / ").trim();
      const shown = text.length > SUMMARY_TEXT_LIMIT ? `${text.slice(0, SUMMARY_TEXT_LIMIT - 1)}...` : text;
      return `Insert "${shown}"`;
    }
    case "key": {
      const label = keyLabels.get(step.key) ?? step.key;
      return step.times > 1 ? `Press ${label} ${step.times} times` : `Press ${label}`;
    }
    case "wait":
      return `Wait ${secondsText(step.ms)} s`;
    case "shortcut":
      return `Insert shortcut ${step.trigger}`;
  }
}

function lowerFirst(phrase: string): string {
  return phrase.charAt(0).toLowerCase() + phrase.slice(1);
}

// "Press Enter 2 times, then wait 0.5 s, then insert shortcut /sig". A pure function of its
// arguments: the help pages call it with their own key list.
export function describeSteps(steps: readonly VoiceCommandStep[], keys: readonly KeyChoice[] = []): string {
  const labels = new Map(keys.map((key) => [key.id, key.label]));
  return steps.map((step, index) => (index === 0 ? stepPhrase(step, labels) : lowerFirst(stepPhrase(step, labels)))).join(", then ");
}

export function newStep(type: StepType, firstTrigger = ""): VoiceCommandStep {
  switch (type) {
    case "text":
      return { type: "text", text: "" };
    case "key":
      return { type: "key", key: "return", times: 1 };
    case "wait":
      return { type: "wait", ms: 500 };
    case "shortcut":
      return { type: "shortcut", trigger: firstTrigger };
  }
}

export function newCommand(): VoiceCommand {
  return { id: "", phrase: "", steps: [newStep("text")], enabled: true, created_at: "", updated_at: "" };
}

// The wait choices for a step: a stored wait the choices do not hold comes first, as it is,
// so that saving keeps it unless the user picks another.
export function waitChoicesFor(ms: number): number[] {
  return (WAIT_CHOICES_MS as readonly number[]).includes(ms) ? [...WAIT_CHOICES_MS] : [ms, ...WAIT_CHOICES_MS];
}

// The phrase as the help line shows it: trimmed, runs of blanks made single.
export function phraseForHelp(phrase: string): string {
  const tidy = phrase.trim().replace(/\s+/g, " ");
  return tidy === "" ? "<phrase>" : tidy;
}

export function moveStep<T>(steps: readonly T[], from: number, to: number): T[] {
  if (to < 0 || to >= steps.length) return [...steps];
  const next = [...steps];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// An import file: a bare array, or an object with an array "commands". Every entry goes to the
// back end, which checks it.
export function readVoiceCommandsFile(text: string): unknown[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(NOT_AN_EXPORT);
  }
  if (Array.isArray(parsed)) return parsed;
  if (parsed && typeof parsed === "object" && Array.isArray((parsed as { commands?: unknown }).commands)) {
    return (parsed as { commands: unknown[] }).commands;
  }
  throw new Error(NOT_AN_EXPORT);
}

export function voiceCommandsExport(commands: readonly VoiceCommand[]): string {
  const body = { marrowTindleVoiceCommands: 1, commands: commands.map(({ phrase, steps, enabled }) => ({ phrase, steps, enabled })) };
  return JSON.stringify(body, null, 2);
}

export function utcDateStamp(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function exportedText(count: number): string {
  return `Exported ${formatCount(count)} voice command${count === 1 ? "" : "s"}.`;
}

export function importedText(added: number, skipped: number, windows: boolean): string {
  let text = `Added ${formatCount(added)} voice command${added === 1 ? "" : "s"}`;
  if (skipped > 0) {
    text += `, skipped ${formatCount(skipped)} whose phrase is already used or whose steps need a text shortcut this ${windows ? "PC" : "Mac"} does not have`;
  }
  return `${text}.`;
}
