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
// The first and the last page of a list's matches (a window past the end ends at the last match).
export const FIRST_TERMS: TermWindow = { from: 0, size: PAGE_OF_TERMS };
export const LAST_TERMS: TermWindow = { from: Number.MAX_SAFE_INTEGER, size: PAGE_OF_TERMS };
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

// The separator of the lower-cased texts a search reads: a needle without it can only be found
// inside one text.
const SEPARATOR = "\n";

// Texts lower-cased once and laid one after another with the separator between, with where each
// begins (and, last, one past the end of the separator after the last).
interface JoinedTexts {
  text: string;
  starts: Int32Array;
}

function joined(texts: readonly string[]): JoinedTexts {
  const starts = new Int32Array(texts.length + 1);
  let at = 0;
  for (let i = 0; i < texts.length; i++) {
    starts[i] = at;
    at += texts[i].length + SEPARATOR.length;
  }
  starts[texts.length] = at;
  return { text: texts.join(SEPARATOR), starts };
}

// The texts holding the needle (which holds no separator), ascending; `owners` gives the place
// each text stands for.
function textsHolding({ text, starts }: JoinedTexts, needle: string, owners: Int32Array): number[] {
  const places: number[] = [];
  let piece = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, starts[piece + 1])) {
    while (starts[piece + 1] <= at) piece++;
    if (places.length === 0 || places[places.length - 1] !== owners[piece]) places.push(owners[piece]);
  }
  return places;
}

function textAt({ text, starts }: JoinedTexts, piece: number): string {
  return text.slice(starts[piece], starts[piece + 1] - SEPARATOR.length);
}

// Which of a search's matches the list draws: `size` of them from the `from`th; with `around`, the
// window that holds that term (kept when it already does, else centred on it), so that a term
// far down a long list can be shown without drawing every row above it. A window past the end
// is moved back to end at the last match.
export interface TermWindow {
  from: number;
  size: number;
  around?: string;
}

// What the list shows of a search: how many terms match, the place among them of the first one
// drawn, and the drawn ones.
export interface TermsFound<T> {
  count: number;
  from: number;
  shown: readonly T[];
}

// The window of `count` matches, the `rank`th of which is `list[placeOf(rank)]`.
function drawn<T extends DictionaryEntry>(list: readonly T[], count: number, placeOf: (rank: number) => number, window: TermWindow): TermsFound<T> {
  let from = window.from;
  if (window.around !== undefined) {
    for (let rank = 0; rank < count; rank++) {
      if (list[placeOf(rank)].id !== window.around) continue;
      if (rank < from || rank >= from + window.size) from = rank - Math.floor(window.size / 2);
      break;
    }
  }
  from = Math.max(0, Math.min(from, count - window.size));
  const shown: T[] = [];
  for (let rank = from; rank < Math.min(count, from + window.size); rank++) shown.push(list[placeOf(rank)]);
  return { count, from, shown };
}

// Collects the places of the matches, in place order.
class Tally<T extends DictionaryEntry> {
  private readonly places: number[] = [];

  constructor(
    private readonly list: readonly T[],
    private readonly filter: string,
  ) {}

  take(place: number): void {
    if (this.filter !== "all" && !matchesFilter(this.list[place], this.filter)) return;
    this.places.push(place);
  }

  found(window: TermWindow): TermsFound<T> {
    return drawn(this.list, this.places.length, (rank) => this.places[rank], window);
  }
}

// What a search reads of one list of terms, prepared once: the terms and, apart, their
// misrecognitions, each lower-cased and joined into one text. A search is then a scan of a long
// text for the needle, where testing every one of the edition's 89,000 built-in terms at each
// keystroke (lower-casing it first) took most of the keystroke; and only the places of the
// matches are kept, since the list draws only a window of them.
class TermSearch<T extends DictionaryEntry> {
  private terms: JoinedTexts | null = null;
  private alternatives: JoinedTexts | null = null;
  private owners = new Int32Array(0);

  constructor(private readonly list: readonly T[]) {}

  prepare(): void {
    if (this.terms) return;
    const terms = new Array<string>(this.list.length);
    const alternatives: string[] = [];
    const owners: number[] = [];
    for (let place = 0; place < this.list.length; place++) {
      const entry = this.list[place];
      terms[place] = entry.term.toLowerCase();
      for (const alternative of entry.alternatives ?? []) {
        alternatives.push(alternative.toLowerCase());
        owners.push(place);
      }
    }
    this.terms = joined(terms);
    this.alternatives = joined(alternatives);
    this.owners = Int32Array.from(owners);
  }

  found(filter: string, needle: string, window: TermWindow): TermsFound<T> {
    if (needle === "" && filter === "all") return drawn(this.list, this.list.length, (rank) => rank, window);
    const tally = new Tally(this.list, filter);
    if (needle === "") {
      for (let place = 0; place < this.list.length; place++) tally.take(place);
      return tally.found(window);
    }
    this.prepare();
    const terms = this.terms as JoinedTexts;
    const alternatives = this.alternatives as JoinedTexts;
    if (needle.includes(SEPARATOR)) {
      const places = new Set<number>();
      for (let place = 0; place < this.list.length; place++) if (textAt(terms, place).includes(needle)) places.add(place);
      for (let piece = 0; piece < this.owners.length; piece++) if (textAt(alternatives, piece).includes(needle)) places.add(this.owners[piece]);
      for (const place of [...places].sort((a, b) => a - b)) tally.take(place);
      return tally.found(window);
    }
    // The terms holding the needle, in place order, with the few places found only in a
    // misrecognition merged in.
    const extra = textsHolding(alternatives, needle, this.owners);
    let next = 0;
    let place = 0;
    for (let at = terms.text.indexOf(needle); at >= 0; at = terms.text.indexOf(needle, terms.starts[place + 1])) {
      while (terms.starts[place + 1] <= at) place++;
      while (next < extra.length && extra[next] < place) tally.take(extra[next++]);
      if (next < extra.length && extra[next] === place) next++;
      tally.take(place);
    }
    while (next < extra.length) tally.take(extra[next++]);
    return tally.found(window);
  }
}

const searches = new WeakMap<readonly DictionaryEntry[], TermSearch<DictionaryEntry>>();

function searchOf<T extends DictionaryEntry>(list: readonly T[]): TermSearch<T> {
  let search = searches.get(list);
  if (!search) {
    search = new TermSearch<DictionaryEntry>(list);
    searches.set(list, search);
  }
  return search as TermSearch<T>;
}

// Reads a list for searching ahead of the first search: the window calls it once the list is
// drawn, so that the first keystroke does not pay for it.
export function prepareTermSearch(terms: readonly DictionaryEntry[]): void {
  searchOf(terms).prepare();
}

// The terms the list shows, in store order: those of the filter whose term or one of whose
// misrecognitions holds the search (trimmed, in any case); their count and the window of them to
// draw. The list must not change in place (the store replaces it at every change).
export function findTerms<T extends DictionaryEntry>(terms: readonly T[], filter: string, search: string, window: TermWindow): TermsFound<T> {
  return searchOf(terms).found(filter, search.trim().toLowerCase(), window);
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

export function showEarlierText(before: number): string {
  return `Show earlier (${formatCount(before)} before)`;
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
