// The word-list import review's arithmetic: what is importable, what is ticked, how many terms
// the import will add, the recognition-context warning and the summary of an applied import.

import { countNoun, formatCount } from "./format";

export type RowStatus = "new" | "existing" | "duplicate" | "deleted";
export type SelectionMode = "except" | "only";
export type StatusFilter = "all" | RowStatus | "skipped";

export interface ReviewCounts {
  new: number;
  existing: number;
  duplicate: number;
  deleted: number;
}

export interface ReviewRow {
  id: number;
  line: number;
  term: string;
  alternatives: string[];
  category: string;
  set: string | null;
  status: RowStatus;
}

export interface ReviewPage {
  counts: ReviewCounts;
  matching: number;
  rows: ReviewRow[];
}

export interface SkippedLine {
  line: number;
  text: string;
  reason: string;
}

export interface ImportPreview {
  token: string;
  file_name: string;
  format: string;
  format_label: string;
  encoding: string;
  rows: number;
  skipped: SkippedLine[];
  skipped_total: number;
  alternatives_capped: number;
  alternatives_limit: number;
  notes: string[];
  keeps_file_settings: boolean;
  own_categories: number;
  own_sets: number;
  prompt_terms_now: number;
  context_limit: number;
}

export interface ImportApplyResult {
  added: number;
  merged: number;
  already: number;
  duplicates: number;
  deleted_skipped: number;
  restored: number;
  unticked: number;
  sets_created: string[];
}

// Each listed row keeps the status it had when it was clicked.
export interface Selection {
  mode: SelectionMode;
  listed: Map<number, RowStatus>;
}

export interface ImportRules {
  restoreDeleted: boolean;
  keepsFileSettings: boolean;
}

export const PAGE_SIZE = 200;
export const NEW_SET_NAME_MISSING = "Name the new vocabulary set, or choose No set.";

export const FORMAT_DESCRIPTIONS: Readonly<Record<string, string>> = {
  marrow_tindle:
    "Each term keeps the category, set and recognition setting from the export. Terms you already have gain any new misrecognitions in it.",
  word_list: "One term per line.",
  dragon_list: "Written forms become terms; spoken forms become misrecognitions.",
  dragon_xml: "Written forms become terms; spoken forms become misrecognitions.",
  csv: "Columns: term, misrecognitions, category and set.",
  tab_text: "Columns: term, misrecognitions, category and set.",
  excel: "Columns: term, misrecognitions, category and set.",
};

export function emptySelection(mode: SelectionMode = "except"): Selection {
  return { mode, listed: new Map() };
}

export function isImportable(status: RowStatus, rules: ImportRules): boolean {
  return status === "new" || (status === "deleted" && rules.restoreDeleted) || (status === "existing" && rules.keepsFileSettings);
}

export function importableTotal(counts: ReviewCounts, rules: ImportRules): number {
  return counts.new + (rules.restoreDeleted ? counts.deleted : 0) + (rules.keepsFileSettings ? counts.existing : 0);
}

export function importCount(counts: ReviewCounts, selection: Selection, rules: ImportRules): number {
  let listedImportable = 0;
  for (const status of selection.listed.values()) if (isImportable(status, rules)) listedImportable += 1;
  if (selection.mode === "only") return listedImportable;
  return Math.max(0, importableTotal(counts, rules) - listedImportable);
}

export function isTicked(row: ReviewRow, selection: Selection, rules: ImportRules): boolean {
  if (!isImportable(row.status, rules)) return false;
  const listed = selection.listed.has(row.id);
  return selection.mode === "except" ? !listed : listed;
}

export function toggleRow(selection: Selection, row: ReviewRow): Selection {
  const listed = new Map(selection.listed);
  if (listed.has(row.id)) listed.delete(row.id);
  else listed.set(row.id, row.status);
  return { mode: selection.mode, listed };
}

// "Select none" is offered while everything is ticked; "Select all" otherwise.
export function offersSelectNone(selection: Selection): boolean {
  return selection.mode === "except" && selection.listed.size === 0;
}

export function contextWarning(
  preview: Pick<ImportPreview, "keeps_file_settings" | "prompt_terms_now" | "context_limit">,
  useInPrompt: boolean,
  toImport: number,
): string | null {
  if (preview.keeps_file_settings || !useInPrompt) return null;
  if (preview.prompt_terms_now + toImport <= preview.context_limit) return null;
  return `Only ${formatCount(preview.context_limit)} of your terms fit in the recognition context at a time, so the app will choose among these. All of them still fix spellings. For a long list, consider switching it off.`;
}

export function importButtonText(importing: boolean, pageLoaded: boolean, toImport: number): string {
  if (importing) return "Importing...";
  if (!pageLoaded) return "Counting...";
  if (toImport === 0) return "Nothing to import";
  return `Import ${countNoun(toImport, "term")}`;
}

export function cappedNote(capped: number, limit: number): string {
  return `${countNoun(capped, "misrecognition")} over the limit of ${formatCount(limit)} per term ${capped === 1 ? "was" : "were"} left out.`;
}

export function deletedBanner(count: number): string {
  const what = count === 1 ? "term in this file is a built-in or learned term" : "terms in this file are built-in or learned terms";
  return `${formatCount(count)} ${what} you deleted earlier. Restore deleted terms? They stay out unless you switch this on.`;
}

export function importSummary(
  result: ImportApplyResult,
  fileName: string,
  setName: string | null,
  keepsFileSettings: boolean,
  skippedTotal: number,
): string {
  const sentences = [`Added ${countNoun(result.added, "term")} from ${fileName}${setName ? ` to ${setName}` : ""}.`];
  const created = result.sets_created;
  if (created.length > 0) {
    const one = created.length === 1;
    sentences.push(`New ${one ? "set" : "sets"} ${created.join(", ")} ${one ? "is" : "are"} switched on.`);
  }
  if (keepsFileSettings && result.added > 0) sentences.push("Any new sets from the export start switched off.");
  if (result.restored > 0) sentences.push(`Restored ${countNoun(result.restored, "term")} you had deleted.`);
  if (result.merged > 0) sentences.push(`${countNoun(result.merged, "existing term")} gained new spellings.`);
  if (result.already > 0) sentences.push(`Left as they are: ${formatCount(result.already)} already in your dictionary.`);
  const left: string[] = [];
  if (result.unticked > 0) left.push(`${formatCount(result.unticked)} unticked`);
  if (result.deleted_skipped > 0) left.push(`${formatCount(result.deleted_skipped)} deleted earlier`);
  if (result.duplicates > 0) left.push(countNoun(result.duplicates, "repeated line"));
  if (skippedTotal > 0) left.push(countNoun(skippedTotal, "skipped line"));
  if (left.length > 0) sentences.push(`Not added: ${left.join(", ")}.`);
  return sentences.join(" ");
}

// A built-in term's id: its edition, a hyphen and exactly 16 lower-case hexadecimal digits.
const EDITION_TERM_ID = /^(?:legal|healthcare|finance|insurance)-[0-9a-f]{16}$/;

export function isEditionTermId(id: string): boolean {
  return EDITION_TERM_ID.test(id);
}
