// The Personal Dictionary window's logic: the edition's categories, the list filter and search,
// the misrecognitions field, and the texts of the learning view.

import { currentEdition, type EditionConfig, type EditionId } from "./edition";
import { countNoun, formatCount } from "./format";

export interface DictionaryEntry {
  id: string;
  term: string;
  alternatives?: string[];
  category?: string;
  use_in_prompt?: boolean;
  vocab_set?: string | null;
}

export interface LearningOriginal {
  id: string;
  original: string;
  count: number;
  safe_alone: boolean;
  applies: boolean;
}

export interface LearningTarget {
  target: string;
  state: string;
  count: number;
  threshold: number;
  by_total: boolean;
  originals: LearningOriginal[];
}

export interface CategoryChoice {
  value: string;
  label: string;
}

export const PAGE_OF_TERMS = 300;
export const LEARNED_FILTER = "__learned";
export const SETS_FILTER = "__sets";
export const SET_FILTER_PREFIX = "set:";
export const LEARNING_THRESHOLD_TEXT = 3;
export const WORD_LIST_EXTENSIONS = ["txt", "text", "csv", "tsv", "tab", "xml", "json", "xlsx", "lst", "dic"];

const EDITION_CATEGORY: Partial<Record<EditionId, CategoryChoice>> = {
  healthcare: { value: "healthcare", label: "Medical" },
  legal: { value: "legal", label: "Legal" },
  finance: { value: "finance", label: "Finance" },
  insurance: { value: "insurance", label: "Insurance" },
};

export function dictionaryCategories(edition: EditionConfig = currentEdition): CategoryChoice[] {
  const own = EDITION_CATEGORY[edition.id];
  return [{ value: "general", label: "General" }, { value: "names", label: "Names" }, { value: "technical", label: "Technical" }, ...(own ? [own] : [])];
}

// A stored "medical" is the healthcare category everywhere in the window.
export function windowCategory(category: string | undefined): string {
  const value = category ?? "general";
  return value === "medical" ? "healthcare" : value;
}

export function categoryLabel(category: string | undefined, choices: readonly CategoryChoice[]): string {
  const value = windowCategory(category);
  return choices.find((choice) => choice.value === value)?.label ?? value;
}

// The misrecognitions field: split at commas, trimmed, empty pieces dropped.
export function splitMisrecognitions(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export function matchesFilter(term: DictionaryEntry, filter: string): boolean {
  if (filter === "all") return true;
  if (filter.startsWith(SET_FILTER_PREFIX)) return (term.vocab_set ?? "") === filter.slice(SET_FILTER_PREFIX.length);
  return windowCategory(term.category) === filter;
}

// The terms the list shows, in store order. The needle is lower-cased once; each term is
// lower-cased only when the search is not empty.
export function filterTerms<T extends DictionaryEntry>(terms: readonly T[], filter: string, search: string): T[] {
  const needle = search.trim().toLowerCase();
  const out: T[] = [];
  for (const term of terms) {
    if (!matchesFilter(term, filter)) continue;
    if (needle !== "" && !term.term.toLowerCase().includes(needle) && !(term.alternatives ?? []).some((a) => a.toLowerCase().includes(needle))) {
      continue;
    }
    out.push(term);
  }
  return out;
}

export function filterTargets(targets: readonly LearningTarget[], search: string): LearningTarget[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...targets];
  return targets.filter(
    (target) => target.target.toLowerCase().includes(needle) || target.originals.some((o) => o.original.toLowerCase().includes(needle)),
  );
}

export function showMoreText(left: number): string {
  return `Show more (${formatCount(left)} left)`;
}

function timesText(count: number): string {
  return count === 1 ? "once" : `${formatCount(count)} times`;
}

export function targetPill(target: LearningTarget): string {
  if (target.state === "learned") return "Learned";
  if (target.state === "removed") return "Not used";
  return `${formatCount(target.count)} of ${formatCount(target.threshold)}`;
}

export function targetLine(target: LearningTarget): string {
  const head = target.by_total ? countNoun(target.count, "correction") : `fixed ${timesText(target.count)}`;
  return `${head}, heard as ${target.originals.map((o) => o.original).join(", ")}`;
}

export function targetHeading(target: LearningTarget): string {
  return target.by_total ? countNoun(target.count, "correction") : `Same fix ${timesText(target.count)}`;
}

export function originalStatus(target: LearningTarget, original: LearningOriginal): string {
  if (original.applies) return "Corrected";
  if (target.state === "removed") return "Not used";
  const progress = `${formatCount(original.count)} of ${formatCount(target.threshold)}`;
  return target.by_total && target.state === "learned" ? `${progress}, ordinary words` : progress;
}

const LOWER_LETTERS = /^\p{Ll}+$/u;

function isAllCapsCase(target: LearningTarget): boolean {
  const word = target.target;
  if (!LOWER_LETTERS.test(word) || target.originals.length === 0) return false;
  return target.originals.every((o) => o.original === o.original.toUpperCase() && o.original !== o.original.toLowerCase() && o.original.toLowerCase() === word);
}

export function learningExplanation(target: LearningTarget): string {
  const { target: t, count: c, threshold: n } = target;
  const progress = `Learning, ${formatCount(c)} of ${formatCount(n)}.`;
  const learned = target.state === "learned";
  if (target.state === "removed") return `You deleted ${t} from the dictionary, so these corrections are not used. Forget it to start over.`;
  if (isAllCapsCase(target)) {
    return learned
      ? `Learned. New dictations change the all-cap form to ${t}. This fix stays in Learning from your edits and does not add a dictionary term.`
      : `${progress} After ${formatCount(n)} corrections, the all-cap form changes to ${t} in new dictations without adding a dictionary term.`;
  }
  if (target.by_total) {
    return learned
      ? `Learned. You corrected it ${countNoun(c, "time")}, so it is in your dictionary and new dictations spell it this way.`
      : `${progress} After ${formatCount(n)} corrections, however it was misheard, ${t} joins your dictionary.`;
  }
  return learned
    ? `Learned for the forms you fixed ${formatCount(n)} times. ${t} is an ordinary word, so each form needs its own ${formatCount(n)} fixes.`
    : `${progress} ${t} is an ordinary word, so the same fix must be made ${formatCount(n)} times.`;
}

export function everydayFormsNote(target: LearningTarget): string | null {
  if (!target.by_total || target.state === "removed") return null;
  const first = target.originals.find((o) => !o.safe_alone && !o.applies);
  if (!first) return null;
  return `Forms made of everyday words, such as ${first.original}, are corrected only after you fix that same form ${formatCount(target.threshold)} times, so ordinary sentences are never changed.`;
}

export function deletedSetBanner(name: string, terms: number): string {
  return `Deleted the set ${name} and ${countNoun(terms, "term")}.`;
}
