// The texts of the team packs and document terms window: pack previews, import, save and removal
// sentences, the pack's default file name, and the document scan's lines, progress and
// candidate filtering. Pure functions, so that node tests can hold them to their texts.

import { countNoun, formatCount } from "./format";

export interface PackSummary {
  id: string;
  name: string;
  edition: string;
  sets: string[];
  created_at: string;
  imported_at: string;
  term_count: number;
  shortcut_count: number;
}

export interface PackClash {
  kind: string;
  item: string;
  reason: string;
}

export interface PackPreview {
  hash: string;
  id: string;
  name: string;
  edition: string;
  created_at: string;
  previous: PackSummary | null;
  sets: { pack_name: string; local_name: string; term_count: number; sample: string[] }[];
  terms_added: number;
  shortcuts: { trigger: string; spoken_name: string; expansion_start: string }[];
  clash_total: number;
  invalid: number;
  commands_skipped: number;
  clashes: PackClash[];
}

export interface PackImportResult {
  pack_id: string;
  sets: string[];
  terms_added: number;
  shortcuts_added: number;
  replaced: boolean;
  clash_total: number;
  invalid: number;
  commands_skipped: number;
}

export interface PackCounts {
  terms: number;
  sets: number;
  shortcuts: number;
}

export interface DocTermCandidate {
  term: string;
  kind: string;
  count: number;
  files: number;
  snippets: string[];
  always_on: boolean;
  in_sets: string[];
  ocr: boolean;
}

export interface DocScanResult {
  candidates: DocTermCandidate[];
  files_read: number;
  skipped: { file: string; reason: string }[];
  words: number;
  capped: string | null;
  cancelled: boolean;
  ocr_pages: number;
}

export interface DocTermsProgress {
  done: number;
  total: number;
  file: string;
  page: number;
  pages: number;
  ocr: boolean;
}

export interface TermMergeCounts {
  added: number;
  merged: number;
  unchanged: number;
  invalid: number;
}

export const PACK_NAME_LIMIT = 60;
export const PACK_FILTER = { name: "Marrowtindle pack", extensions: ["mtpack"] };
export const DEFAULT_SCAN_TYPES: readonly string[] = ["txt", "md", "docx"];
const SHOWN_PATHS = 6;
const SHOWN_SKIPPED_FILES = 5;

const EDITION_LABELS: Record<string, string> = {
  general: "General",
  legal: "Legal",
  healthcare: "Healthcare",
  finance: "Finance",
  insurance: "Insurance",
};

export const CANDIDATE_KINDS: readonly { value: string; label: string; plural: string }[] = [
  { value: "name", label: "Name", plural: "Names" },
  { value: "case", label: "Case name", plural: "Case names" },
  { value: "acronym", label: "Acronym", plural: "Acronyms" },
  { value: "word", label: "Uncommon word", plural: "Uncommon words" },
];

export function kindLabel(kind: string): string {
  return CANDIDATE_KINDS.find((k) => k.value === kind)?.label ?? kind;
}

export function editionChip(edition: string): string {
  if (edition === "") return "Any edition";
  return `${EDITION_LABELS[edition] ?? edition} edition`;
}

let dateFormat: Intl.DateTimeFormat | null = null;

// The user's short date with day, abbreviated month and year; empty when the text is no date.
export function packDate(text: string | null | undefined): string {
  if (!text) return "";
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return "";
  dateFormat ??= new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });
  return dateFormat.format(at);
}

// The default file name of a saved pack: the name's plain characters, spaces as "_".
export function packFileName(name: string): string {
  const plain = name.replace(/[^A-Za-z0-9 ._-]/g, "").trim().replace(/\s+/g, "_");
  return `${plain === "" ? "pack" : plain}.mtpack`;
}

export function canImportPreview(preview: PackPreview): boolean {
  return preview.terms_added > 0 || preview.shortcuts.length > 0;
}

export function previousImportWarning(preview: PackPreview): string | null {
  if (!preview.previous) return null;
  return `You imported this pack on ${packDate(preview.previous.imported_at)}. Importing it again replaces that copy.`;
}

export function setSampleLine(set: PackPreview["sets"][number]): string {
  const rest = set.term_count - set.sample.length;
  return set.sample.join(", ") + (rest > 0 ? `, and ${formatCount(rest)} more` : "");
}

// The lines of the "Skipped" box after the listed clashes; none when nothing was skipped.
export function skippedTailLines(preview: PackPreview): string[] {
  const lines: string[] = [];
  const unlisted = preview.clash_total - preview.clashes.length;
  if (unlisted > 0) lines.push(`and ${formatCount(unlisted)} more`);
  if (preview.invalid > 0) lines.push(`${countNoun(preview.invalid, "entry", "entries")} empty, too long or not valid`);
  if (preview.commands_skipped > 0) lines.push(`${countNoun(preview.commands_skipped, "voice command")} this version cannot import`);
  return lines;
}

export function hasSkipped(preview: PackPreview): boolean {
  return preview.clash_total > 0 || preview.invalid > 0 || preview.commands_skipped > 0;
}

export function packImportSentence(name: string, result: PackImportResult, switchOn: boolean): string {
  const madeSets = result.sets.length > 0;
  return (
    `Imported ${name}: ${countNoun(result.terms_added, "term")}` +
    (madeSets ? ` in ${countNoun(result.sets.length, "set")}` : "") +
    `, ${countNoun(result.shortcuts_added, "shortcut")}` +
    (result.clash_total > 0 ? `, skipped ${countNoun(result.clash_total, "clash", "clashes")}` : "") +
    "." +
    (result.replaced ? " The earlier copy of this pack was replaced." : "") +
    (madeSets && !switchOn ? " The sets are off until you switch them on." : "")
  );
}

export function packSavedSentence(name: string, counts: PackCounts): string {
  return (
    `Saved ${name}: ${countNoun(counts.terms, "term")} in ${countNoun(counts.sets, "set")} and ${countNoun(counts.shortcuts, "shortcut")}.` +
    " Share the file with your team; they open it with Import pack."
  );
}

export function packRemoveLabel(pack: PackSummary): string {
  return `Remove ${countNoun(pack.term_count, "term")} and ${countNoun(pack.shortcut_count, "shortcut")}`;
}

export function packRemovedSentence(name: string, counts: PackCounts): string {
  return `Removed ${name}: ${countNoun(counts.terms, "term")}, ${countNoun(counts.shortcuts, "shortcut")} and ${countNoun(counts.sets, "set")}.`;
}

// A pack's save request checked before the save chooser opens: the message, or null.
export function packSaveProblem(name: string, sets: number, includeUnsorted: boolean, shortcuts: number): string | null {
  if (name.trim() === "") return "Give the pack a name.";
  if (sets === 0 && !includeUnsorted && shortcuts === 0) return "Choose at least one set or shortcut.";
  return null;
}

export function scanTypesLine(types: readonly string[]): string {
  return (
    `Letters, briefs, notes or reports, including scans and photos of them: ${types.map((t) => `.${t}`).join(", ")}.` +
    " Up to 500 files, 25 MB each." +
    (types.includes("pdf") ? "" : " PDF files cannot be read on this computer.")
  );
}

// The chosen paths with the new ones added, each once.
export function addPaths(current: readonly string[], chosen: readonly string[]): string[] {
  const seen = new Set(current);
  const out = [...current];
  for (const path of chosen) {
    if (seen.has(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

export function shownPaths(paths: readonly string[]): { shown: readonly string[]; more: string | null } {
  const rest = paths.length - SHOWN_PATHS;
  return { shown: paths.slice(0, SHOWN_PATHS), more: rest > 0 ? `and ${formatCount(rest)} more` : null };
}

export interface ScanProgressView {
  label: string;
  // Null while the number of files is not known yet: the bar is indeterminate.
  percent: number | null;
  file: string;
  page: string | null;
}

export function scanProgressView(progress: DocTermsProgress): ScanProgressView {
  const { done, total, file, page, pages, ocr } = progress;
  if (total <= 0) return { label: "Finding files", percent: null, file, page: null };
  const part = pages > 0 ? page / pages : 0;
  let pageLine: string | null = null;
  if (pages > 0 || ocr) pageLine = (pages > 0 ? `Page ${page + 1} of ${pages}` : "Picture") + (ocr ? ", reading the scan" : "");
  return {
    label: `${Math.min(done + 1, total)} of ${total}`,
    percent: Math.min(100, ((done + part) / total) * 100),
    file,
    page: pageLine,
  };
}

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// Candidates the user may still add to the target set, and how many were hidden because the
// dictionary already has them (always on, or in that set).
export function visibleCandidates(result: DocScanResult, target: string): { visible: DocTermCandidate[]; hidden: number } {
  const visible = result.candidates.filter((c) => !c.always_on && !(target !== "" && c.in_sets.some((set) => sameName(set, target))));
  return { visible, hidden: result.candidates.length - visible.length };
}

export function scanResultLine(result: DocScanResult, candidates: number, hidden: number, target: string): string {
  const pages = result.ocr_pages > 0 ? `, ${countNoun(result.ocr_pages, "scanned page")}` : "";
  const already = hidden > 0 ? `, ${formatCount(hidden)} already in your dictionary${target !== "" ? ` or in ${target}` : ""}` : "";
  return (
    `Read ${countNoun(result.files_read, "file")} (${countNoun(result.words, "word")}${pages}). ` +
    `${countNoun(candidates, "candidate")}${already}.` +
    (result.cancelled ? " Stopped early." : "") +
    (result.capped ? ` ${result.capped}` : "")
  );
}

export function skippedFilesLine(skipped: DocScanResult["skipped"]): string | null {
  if (skipped.length === 0) return null;
  const listed = skipped.slice(0, SHOWN_SKIPPED_FILES).map((s) => `${s.file} (${s.reason.toLowerCase()})`);
  const rest = skipped.length - listed.length;
  return `Skipped: ${listed.join(", ")}${rest > 0 ? `, and ${formatCount(rest)} more` : ""}.`;
}

export function candidateCountLine(candidate: DocTermCandidate): string {
  return `${kindLabel(candidate.kind)}, ${countNoun(candidate.count, "time")}${candidate.files > 1 ? ` in ${formatCount(candidate.files)} files` : ""}`;
}

// A snippet cut around the first case-insensitive occurrence of the term: before, match, after.
export function markedSnippet(snippet: string, term: string): [string, string, string] {
  const at = term === "" ? -1 : snippet.toLowerCase().indexOf(term.toLowerCase());
  if (at < 0) return [snippet, "", ""];
  return [snippet.slice(0, at), snippet.slice(at, at + term.length), snippet.slice(at + term.length)];
}

export function termsAddedSentence(set: string, counts: TermMergeCounts): string {
  return (
    `Added ${countNoun(counts.added + counts.merged, "term")} to ${set}.` +
    (counts.unchanged > 0 ? ` ${countNoun(counts.unchanged, "term")} were already in it.` : "")
  );
}
