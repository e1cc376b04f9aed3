// The Personal Dictionary window: the user's terms with their misrecognitions, category, set and
// recognition use; the vocabulary sets; the words learned from the user's edits; and the door to
// word-list imports.

import { moveFocusInGroup } from "../../shared/roving_focus";
import { DESKTOP_WORDS } from "../../shared/desktop_words";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { ToggleSwitch } from "../../shared/components";
import { askBeforeLeaving, useDraftEscape } from "../../shared/draft_escape";
import { Glyph } from "../../shared/icons";
import {
  categoryLabel,
  deletedSetBanner,
  dictionaryCategories,
  everydayFormsNote,
  filterTargets,
  findTerms,
  FIRST_TERMS,
  LAST_TERMS,
  LEARNED_FILTER,
  learningExplanation,
  originalStatus,
  PAGE_OF_TERMS,
  prepareTermSearch,
  SET_FILTER_PREFIX,
  SETS_FILTER,
  showEarlierText,
  showMoreText,
  splitMisrecognitions,
  targetHeading,
  targetLine,
  targetPill,
  windowCategory,
  WORD_LIST_EXTENSIONS,
  type DictionaryEntry,
  type LearningTarget,
  type TermWindow,
} from "../../shared/dictionary_logic";
import { saveExportFile } from "../../shared/export_files";
import { countNoun, errorText, formatCount } from "../../shared/format";
import { isEditionTermId, type ImportPreview } from "../../shared/import_review_logic";
import type { DictionaryTerm, PageStore } from "../../shared/page_store";
import { SET_NAME_LIMIT, useVocabSets, type VocabSet } from "../../shared/vocab_sets";
import { utcDateStamp } from "../../shared/voice_command_steps";
import { EditorSheet } from "./editor_sheet";
import { ImportReview } from "./import_review";
import { TeamPacks, type PacksTab } from "./team_packs";

export type DictionaryView = "terms" | "sets" | "learning";

export interface PersonalDictionaryProps {
  store: PageStore;
  onClose: () => void;
  initialView?: DictionaryView;
}

interface TermForm {
  id: string | null;
  term: string;
  misrecognitions: string;
  category: string;
  useInPrompt: boolean;
  set: string;
}

const CATEGORIES = dictionaryCategories();
const EMPTY_FORM: TermForm = { id: null, term: "", misrecognitions: "", category: "general", useInPrompt: true, set: "" };
const MISRECOGNITION_SAMPLE = "e.g., Marrow tindle, Marrowtindl";

function initialFilter(view: DictionaryView | undefined): string {
  if (view === "sets") return SETS_FILTER;
  if (view === "learning") return LEARNED_FILTER;
  return "all";
}

// The page's reads of the whole list, counted across openings of the window: only the newest
// read's answer is kept. An older read can answer later (the built-in terms take a second to
// send), and its list is older: a window closed and opened again, or a list read again after a
// set was deleted, would show it in place of the newer one.
let dictionaryReads = 0;

const asEntries = (terms: DictionaryTerm[]) => terms as unknown as (DictionaryTerm & DictionaryEntry)[];

export function PersonalDictionary({ store, onClose, initialView }: PersonalDictionaryProps) {
  const terms = asEntries(useSubscribed(store, (state) => state.dictionary));
  const vocab = useVocabSets();
  const [loading, setLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [filter, setFilterValue] = useState(() => initialFilter(initialView));
  const [search, setSearchValue] = useState("");
  const [rows, setRows] = useState<TermWindow>(FIRST_TERMS);
  // The row that takes focus once drawn: the first, the last, or a term by id.
  const [focusRow, setFocusRow] = useState<RowToFocus | null>(null);
  const [form, setForm] = useState<TermForm | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [targets, setTargets] = useState<LearningTarget[]>([]);
  const [selectedTarget, setSelectedTarget] = useState<string | null>(null);
  const [selectedSet, setSelectedSet] = useState<string | null>(null);
  const [newSetName, setNewSetName] = useState("");
  const [setError, setSetError] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [review, setReview] = useState<ImportPreview | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [packsTab, setPacksTab] = useState<PacksTab | null>(null);
  const newSetField = useRef<HTMLInputElement>(null);

  const loadDictionary = () => {
    const read = ++dictionaryReads;
    return invoke<DictionaryTerm[]>("get_dictionary").then(
      (list) => {
        if (read === dictionaryReads) store.setDictionary(list);
      },
      (failure) => {
        if (read === dictionaryReads) setListError(`Failed to load dictionary: ${errorText(failure)}`);
      },
    );
  };
  const loadTargets = () =>
    invoke<LearningTarget[]>("get_learning_progress").then(setTargets, (failure) => setListError(`Failed to load learning: ${errorText(failure)}`));

  useEffect(() => {
    void loadDictionary().finally(() => setLoading(false));
    if (initialView === "learning") void loadTargets();
    if (initialView === "sets") newSetField.current?.focus();
  }, []);

  // The list is read for searching once the page is idle after drawing it (within a second at
  // the latest), not at the first keystroke; a search before then reads it itself.
  useEffect(() => {
    if (typeof requestIdleCallback !== "function") {
      const timer = setTimeout(() => prepareTermSearch(terms), 0);
      return () => clearTimeout(timer);
    }
    const idle = requestIdleCallback(() => prepareTermSearch(terms), { timeout: 1000 });
    return () => cancelIdleCallback(idle);
  }, [terms]);

  const setFilter = (next: string) => {
    setFilterValue(next);
    setRows(FIRST_TERMS);
    setSelectedTarget(null);
    setSelectedSet(null);
    setConfirmDelete(false);
    if (next === LEARNED_FILTER) {
      setForm(null);
      void loadTargets();
    } else if (next === SETS_FILTER) {
      setForm(null);
      vocab.reload();
    }
  };

  // The learned words and the sets close the term form: over a change they ask first, and the
  // filter shows the list still open until the answer is Discard.
  const chooseFilter = (select: HTMLSelectElement) => {
    const next = select.value;
    const closesForm = next === LEARNED_FILTER || next === SETS_FILTER;
    if (closesForm && askBeforeLeaving(document, () => setFilter(next))) select.value = filter;
    else setFilter(next);
  };

  const afterChange = async () => {
    await invoke("refresh_recognition_context").catch(() => undefined);
    vocab.reload();
  };

  const selectTerm = (term: DictionaryEntry) => {
    setFormError(null);
    setForm({
      id: term.id,
      term: term.term,
      misrecognitions: (term.alternatives ?? []).join(", "),
      category: windowCategory(term.category),
      useInPrompt: term.use_in_prompt !== false,
      set: term.vocab_set ?? "",
    });
  };
  // Another term, a new one or Done over a changed form asks before its draft goes.
  const leavingForm = (leave: () => void) => () => {
    if (!askBeforeLeaving(document, leave)) leave();
  };
  const startAdding = () => {
    setFormError(null);
    setForm({ ...EMPTY_FORM, set: filter.startsWith(SET_FILTER_PREFIX) ? filter.slice(SET_FILTER_PREFIX.length) : "" });
  };

  const saveForm = async () => {
    if (!form) return;
    const term = form.term.trim();
    if (term === "") {
      setFormError("Term is required");
      return;
    }
    const alternatives = splitMisrecognitions(form.misrecognitions);
    try {
      if (form.id) {
        const preloaded = isEditionTermId(form.id);
        await invoke("update_dictionary_term", {
          id: form.id,
          term,
          alternatives,
          category: form.category,
          useInPrompt: form.useInPrompt,
          vocabSet: preloaded ? null : form.set,
        });
        const old = terms.find((t) => t.id === form.id);
        const updated = { ...old, id: form.id, term, alternatives, category: form.category, use_in_prompt: form.useInPrompt, user_modified: true } as DictionaryTerm;
        if (!preloaded) updated.vocab_set = form.set === "" ? null : form.set;
        store.updateDictionaryTerm(updated);
      } else {
        const added = await invoke<DictionaryTerm>("add_dictionary_term", {
          term,
          alternatives,
          category: form.category,
          useInPrompt: form.useInPrompt,
          vocabSet: form.set === "" ? null : form.set,
        });
        store.addDictionaryTerm(added);
        await afterChange();
        // The new term is confirmed and stays open, and its row is drawn and focused wherever it
        // sorted, so the user sees it was kept.
        setBanner(`Added "${added.term ?? term}".`);
        selectTerm(added);
        setRows({ from: matching.from, size: rows.size, around: added.id });
        setFocusRow({ id: added.id });
        return;
      }
      await afterChange();
      setForm(null);
    } catch (failure) {
      setFormError(`Failed to save: ${errorText(failure)}`);
    }
  };

  const deleteTerm = async (id: string) => {
    // The selection moves to the row beside the deleted one, not back to the top.
    const at = matching.shown.findIndex((term) => term.id === id);
    const neighbour = matching.shown[at + 1] ?? matching.shown[at - 1] ?? null;
    try {
      await invoke("delete_dictionary_term", { id });
      store.removeDictionaryTerm(id);
      await afterChange();
      if (form?.id === id) {
        if (neighbour && at >= 0) selectTerm(neighbour);
        else setForm(null);
      }
      setRows({ from: matching.from, size: rows.size, around: neighbour?.id });
    } catch (failure) {
      setListError(`Failed to delete: ${errorText(failure)}`);
    }
  };

  const createSet = async () => {
    const name = newSetName.trim();
    if (name === "") {
      setSetError("Give the set a name.");
      return;
    }
    try {
      const stored = await invoke<string>("create_vocab_set", { name });
      setNewSetName("");
      setSetError(null);
      vocab.reload();
      setSelectedSet(stored);
    } catch (failure) {
      setSetError(errorText(failure));
    }
  };

  const deleteSet = async (set: VocabSet) => {
    if (!confirmDelete) {
      setConfirmDelete(true);
      return;
    }
    try {
      const removed = await invoke<number>("delete_vocab_set", { name: set.name });
      setConfirmDelete(false);
      setSelectedSet(null);
      vocab.reload();
      void loadDictionary();
      setBanner(deletedSetBanner(set.name, removed));
    } catch (failure) {
      setSetError(errorText(failure));
    }
  };

  const forget = async (target: string) => {
    try {
      await invoke("forget_learning_target", { target });
      setTargets((list) => list.filter((t) => t.target !== target));
      setSelectedTarget(null);
      void loadDictionary();
    } catch (failure) {
      setListError(`Failed to forget: ${errorText(failure)}`);
    }
  };

  const importWordList = async () => {
    try {
      const path = await window.marrowtindle.dialog.open({
        title: "Choose a word list to import",
        filters: [{ name: "Word lists, Dragon exports, CSV and Excel", extensions: WORD_LIST_EXTENSIONS }],
      });
      if (typeof path !== "string") return;
      setPreviewing(true);
      setReview(await invoke<ImportPreview>("vocab_import_preview", { path, categories: CATEGORIES.map((c) => c.value) }));
    } catch (failure) {
      setListError(`Could not import: ${errorText(failure)}`);
    } finally {
      setPreviewing(false);
    }
  };

  const exportAll = async () => {
    try {
      await saveExportFile(`marrowtindle_dictionary_${utcDateStamp()}.json`, { name: "JSON", extensions: ["json"] }, JSON.stringify(store.getState().dictionary, null, 2));
    } catch (failure) {
      setListError(`Export failed: ${errorText(failure)}. Save to your Desktop, Downloads or Documents folder.`);
    }
  };

  const matching = useMemo(
    () => (filter === SETS_FILTER || filter === LEARNED_FILTER ? { count: 0, from: 0, shown: [] } : findTerms(terms, filter, search, rows)),
    [terms, filter, search, rows],
  );

  if (review) {
    return (
      <ImportReview
        review={review}
        categories={CATEGORIES}
        onClose={() => setReview(null)}
        onDone={(summary) => {
          setReview(null);
          setBanner(summary);
          void loadDictionary();
          vocab.reload();
        }}
      />
    );
  }

  if (packsTab) {
    return (
      <TeamPacks
        initialTab={packsTab}
        onClose={() => setPacksTab(null)}
        onChanged={() => {
          void loadDictionary();
          vocab.reload();
        }}
      />
    );
  }

  const inSets = filter === SETS_FILTER;
  const inLearning = filter === LEARNED_FILTER;
  const visibleTargets = inLearning ? filterTargets(targets, search) : [];
  const set = vocab.sets.find((s) => s.name === selectedSet) ?? null;
  const target = targets.find((t) => t.target === selectedTarget) ?? null;
  const importButtons = (
    <div class="mt-dictionary-imports">
      <div class="mt-list-tools">
        <button type="button" onClick={() => setPacksTab("packs")}>Team packs</button>
        <button type="button" onClick={() => setPacksTab("documents")}>Terms from your documents</button>
        <button type="button" disabled={previewing} onClick={() => void importWordList()}>
          Import a word list
        </button>
      </div>
      <p class="mt-field-help">Share sets with your team, find names and terms in your own files, or bring your Dragon or spreadsheet word list.</p>
    </div>
  );

  let footer;
  let hint: string | null = null;
  if (inSets && set) {
    footer = (
      <>
        <button type="button" onClick={() => void deleteSet(set)}>
          {confirmDelete ? `Delete the set and its ${countNoun(set.term_count, "term")}` : "Delete Set"}
        </button>
        <button type="button" onClick={() => { setSelectedSet(null); setConfirmDelete(false); }}>
          New Set
        </button>
        <button type="button" class="primary" onClick={onClose}>Done</button>
      </>
    );
  } else if (inSets) {
    hint = "Word lists per matter or client.";
    footer = (
      <button type="button" class="primary" disabled={newSetName.trim() === ""} onClick={() => void createSet()}>
        Create Set
      </button>
    );
  } else if (inLearning) {
    hint = "Words you corrected with Apply & Learn.";
    footer = (
      <>
        {target ? <button type="button" onClick={() => void forget(target.target)}>Forget</button> : null}
        <button type="button" class="primary" onClick={onClose}>Done</button>
      </>
    );
  } else if (form) {
    footer = (
      <>
        {form.id ? <button type="button" onClick={() => void deleteTerm(form.id as string)}>Delete</button> : null}
        <button type="button" onClick={() => setForm(null)}>Cancel</button>
        <button type="submit" form="mt-term-form" class="primary">{form.id ? "Save Changes" : "Add Term"}</button>
      </>
    );
  } else {
    hint = "Names, technical terms and words that are often misheard.";
    footer = <button type="button" class="primary" onClick={onClose}>Done</button>;
  }

  return (
    <EditorSheet
      title="Personal Dictionary"
      help="dictionary"
      description="Teach the app names and terms it should spell your way"
      width={680}
      height={520}
      onClose={onClose}
      hint={hint}
      footer={footer}
      className="mt-dictionary"
    >
      <div class="mt-two-panes">
        <div class="mt-pane-list">
          <div class="mt-list-tools">
            <input type="search" aria-label="Search terms" placeholder="Search terms..." value={search} onInput={(e) => { setSearchValue(e.currentTarget.value); setRows(FIRST_TERMS); }} />
            <select aria-label="Filter" value={filter} onChange={(e) => chooseFilter(e.currentTarget)}>
              <option value="all">All Categories</option>
              {CATEGORIES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
              <option value={LEARNED_FILTER}>Learning from your edits</option>
              <optgroup label="Vocabulary sets">
                {vocab.sets.map((s) => <option key={s.name} value={`${SET_FILTER_PREFIX}${s.name}`}>{s.active ? s.name : `${s.name} (off)`}</option>)}
                <option value={SETS_FILTER}>Manage vocabulary sets</option>
              </optgroup>
            </select>
            <button type="button" title="Import a word list: Dragon export, text, CSV, Excel or a Marrowtindle export" aria-label="Import a word list" disabled={previewing} onClick={() => void importWordList()}>↓</button>
            <button type="button" title="Export dictionary (.json)" aria-label="Export dictionary (.json)" onClick={() => void exportAll()}>↑</button>
          </div>
          {banner ? (
            <div class="mt-sheet-banner success" role="status">
              <span>{banner}</span>
              <button type="button" aria-label="Dismiss" onClick={() => setBanner(null)}>×</button>
            </div>
          ) : null}
          {inSets ? (
            <SetList sets={vocab.sets} selected={selectedSet} onSelect={(name) => { setSelectedSet(name); setConfirmDelete(false); }} />
          ) : inLearning ? (
            <TargetList targets={visibleTargets} searching={search.trim() !== ""} selected={selectedTarget} onSelect={setSelectedTarget} />
          ) : (
            <TermList
              terms={matching.shown}
              before={matching.from}
              left={matching.count - matching.from - matching.shown.length}
              loading={loading}
              error={listError}
              searching={search.trim() !== ""}
              selected={form?.id ?? null}
              showSet={!filter.startsWith(SET_FILTER_PREFIX)}
              onSelect={(term) => leavingForm(() => selectTerm(term))()}
              onMore={() => setRows({ from: matching.from, size: matching.shown.length + PAGE_OF_TERMS })}
              onEarlier={() => {
                const from = Math.max(0, matching.from - PAGE_OF_TERMS);
                setRows({ from, size: matching.shown.length + matching.from - from });
              }}
              onJump={(end) => {
                setRows(end === "first" ? FIRST_TERMS : LAST_TERMS);
                setFocusRow({ end });
              }}
              focusRow={focusRow}
              onFocused={() => setFocusRow(null)}
            />
          )}
          {listError && (inSets || inLearning || matching.count > 0) ? <div class="mt-sheet-banner error" role="alert">{listError}</div> : null}
          <div class="mt-count-line">
            {inSets ? (
              <span>{countNoun(vocab.sets.length, "set")}, {formatCount(vocab.sets.filter((s) => s.active).length)} on</span>
            ) : inLearning ? (
              <span>{countNoun(targets.length, "word")}, {formatCount(targets.filter((t) => t.state === "learned").length)} learned</span>
            ) : (
              <>
                <button type="button" title="Add term" aria-label="Add term" onClick={leavingForm(startAdding)}>+</button>
                <button type="button" title="Remove selected term" aria-label="Remove selected term" disabled={!form?.id} onClick={() => form?.id && void deleteTerm(form.id)}>−</button>
                <span>{countNoun(matching.count, "term")}</span>
              </>
            )}
          </div>
        </div>
        <div class="mt-pane-detail">
          {inSets ? (
            <>
              {setError ? <div class="mt-sheet-banner error" role="alert">{setError}</div> : null}
              {set ? (
                <div class="mt-field">
                  <h3 class="mt-editor-heading">{set.name}</h3>
                  <div class="mt-settings-row">
                    <div class="mt-settings-row-text">
                      <strong>Use this set</strong>
                      <div class="mt-settings-row-line">When off, its {countNoun(set.term_count, "term")} are not used for recognition or corrections.</div>
                    </div>
                    <ToggleSwitch checked={set.active} label={`Use ${set.name}`} onChange={(on) => vocab.setActive(set.name, on)} />
                  </div>
                  <p class="mt-field-help">
                    Add terms to this set from the list: choose the set in the filter, then Add, or pick the set when you edit a term. You can also switch sets on and off in Settings and in {DESKTOP_WORDS.runsIn}.
                  </p>
                </div>
              ) : (
                <form class="mt-field" onSubmit={(e) => { e.preventDefault(); void createSet(); }}>
                  <h3 class="mt-editor-heading">New vocabulary set</h3>
                  <label class="mt-field">
                    Name
                    <input ref={newSetField} type="text" maxLength={SET_NAME_LIMIT} placeholder="e.g., Smith v. Jones" value={newSetName} onInput={(e) => setNewSetName(e.currentTarget.value)} />
                  </label>
                  <p class="mt-field-help">A matter, a client or a clinic. Switch the set on while you work on it.</p>
                  {importButtons}
                </form>
              )}
            </>
          ) : inLearning ? (
            target ? <TargetDetail target={target} /> : (
              <div class="mt-empty-state">
                <strong>Select a word</strong>
                <span>When you correct a name 3 times with Apply & Learn, however it was misheard, it joins your dictionary.</span>
              </div>
            )
          ) : form ? (
            <TermFormView key={form.id ?? ""} form={form} error={formError} sets={vocab.sets} onChange={setForm} onSubmit={() => void saveForm()} onCancel={() => setForm(null)} />
          ) : (
            <div class="mt-empty-state">
              <strong>Select a term to edit</strong>
              <span>or click Add to create a new one</span>
              {importButtons}
            </div>
          )}
        </div>
      </div>
    </EditorSheet>
  );
}

type RowToFocus = { end: "first" | "last" } | { id: string };

function TermList(props: {
  terms: readonly DictionaryEntry[];
  before: number;
  left: number;
  loading: boolean;
  error: string | null;
  searching: boolean;
  selected: string | null;
  showSet: boolean;
  focusRow: RowToFocus | null;
  onSelect: (term: DictionaryEntry) => void;
  onMore: () => void;
  onEarlier: () => void;
  onJump: (end: "first" | "last") => void;
  onFocused: () => void;
}) {
  const { terms, before, left, loading, error, searching, selected, showSet, focusRow, onSelect, onMore, onEarlier, onJump, onFocused } = props;
  const list = useRef<HTMLUListElement>(null);
  // A row asked for is focused once the window holding it is drawn (focus scrolls it into view).
  useEffect(() => {
    if (!focusRow) return;
    const rows = list.current?.querySelectorAll<HTMLElement>(".mt-term-row");
    if (!rows || rows.length === 0) return;
    const at = "id" in focusRow ? terms.findIndex((term) => term.id === focusRow.id) : focusRow.end === "first" ? 0 : rows.length - 1;
    rows[at]?.focus();
    onFocused();
  }, [focusRow, terms]);
  if (terms.length === 0) {
    if (loading) return <div class="mt-empty-state">Loading...</div>;
    if (error) return <div class="mt-empty-state" role="alert"><Glyph name="warn" /> {error}</div>;
    return searching ? (
      <div class="mt-empty-state"><strong>No matching terms</strong><span>Try a different search.</span></div>
    ) : (
      <div class="mt-empty-state"><strong>No terms yet</strong><span>Add custom vocabulary for better recognition</span></div>
    );
  }
  // One Tab stop for the whole list (the selected row, else the first): the arrows move inside,
  // and Home and End go to the first and the last term, drawing their window when it is not.
  const current = Math.max(0, terms.findIndex((term) => term.id === selected));
  const onKeyDown = (event: KeyboardEvent) => {
    const plain = !event.altKey && !event.ctrlKey && !event.metaKey;
    const end = event.key === "End" && left > 0 ? "last" : event.key === "Home" && before > 0 ? "first" : null;
    if (plain && end) {
      event.preventDefault();
      onJump(end);
    } else {
      moveFocusInGroup(event, event.currentTarget as HTMLElement, ".mt-term-row");
    }
  };
  return (
    <ul ref={list} class="mt-review-list mt-term-list" aria-label="Terms" onKeyDown={onKeyDown}>
      {before > 0 ? (
        <li>
          <button type="button" class="mt-show-more" onClick={onEarlier}>{showEarlierText(before)}</button>
        </li>
      ) : null}
      {/* Rows keyed by place: a keystroke that changes the matches rewrites the rows' texts
          instead of replacing 300 rows. */}
      {terms.map((term, place) => (
        <li key={place}>
          <button type="button" tabIndex={place === current ? 0 : -1} aria-pressed={selected === term.id} class={`mt-term-row${selected === term.id ? " on" : ""}`} onClick={() => onSelect(term)}>
            <span class="mt-review-term">
              <strong>{term.term}</strong>
              {term.alternatives && term.alternatives.length > 0 ? <span>{term.alternatives.join(", ")}</span> : null}
            </span>
            {term.use_in_prompt ? <span class="mt-prompt-dot" title="Included in recognition context">●</span> : null}
            <span class="mt-review-status">
              {showSet && term.vocab_set ? `${term.vocab_set}, ` : ""}
              {categoryLabel(term.category, CATEGORIES)}
            </span>
          </button>
        </li>
      ))}
      {left > 0 ? (
        <li>
          <button type="button" class="mt-show-more" onClick={onMore}>{showMoreText(left)}</button>
        </li>
      ) : null}
    </ul>
  );
}

function SetList({ sets, selected, onSelect }: { sets: readonly VocabSet[]; selected: string | null; onSelect: (name: string) => void }) {
  if (sets.length === 0) {
    return <div class="mt-empty-state"><strong>No vocabulary sets yet</strong><span>Create one per matter or client, for example Smith v. Jones.</span></div>;
  }
  return (
    <ul class="mt-review-list" aria-label="Vocabulary sets">
      {sets.map((set) => (
        <li key={set.name}>
          <button type="button" class={`mt-term-row${selected === set.name ? " on" : ""}`} onClick={() => onSelect(set.name)}>
            <span class="mt-review-term"><strong>{set.name}</strong><span>{countNoun(set.term_count, "term")}</span></span>
            <span class="mt-review-status">{set.active ? "On" : "Off"}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function TargetList(props: { targets: readonly LearningTarget[]; searching: boolean; selected: string | null; onSelect: (target: string) => void }) {
  const { targets, searching, selected, onSelect } = props;
  if (targets.length === 0) {
    return searching ? (
      <div class="mt-empty-state"><strong>No matching corrections</strong><span>Try a different search.</span></div>
    ) : (
      <div class="mt-empty-state"><strong>Nothing to learn yet</strong><span>Edit a transcript and choose Apply & Learn to teach the app your fixes.</span></div>
    );
  }
  return (
    <ul class="mt-review-list" aria-label="Learning from your edits">
      {targets.map((target) => (
        <li key={target.target}>
          <button type="button" class={`mt-term-row${target.state === "removed" ? " dim" : ""}${selected === target.target ? " on" : ""}`} onClick={() => onSelect(target.target)}>
            <span class="mt-review-term"><strong>{target.target}</strong><span>{targetLine(target)}</span></span>
            <span class="mt-pill">{targetPill(target)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function TargetDetail({ target }: { target: LearningTarget }) {
  const note = everydayFormsNote(target);
  return (
    <div class="mt-field">
      <h3 class="mt-editor-heading">
        {targetHeading(target)} <span class="mt-pill">{targetPill(target)}</span>
      </h3>
      <span>It writes</span>
      <strong>{target.target}</strong>
      <span>When the app hears</span>
      <ul class="mt-review-list">
        {target.originals.map((original) => (
          <li key={original.id} class="mt-review-row">
            <span class="mt-review-term">{original.original}</span>
            <span>{original.count === 1 ? "once" : `${formatCount(original.count)} times`}</span>
            <span class="mt-review-status">{originalStatus(target, original)}</span>
          </li>
        ))}
      </ul>
      <p class="mt-field-help">{learningExplanation(target)}</p>
      {note ? <p class="mt-field-help">{note}</p> : null}
    </div>
  );
}

function TermFormView(props: { form: TermForm; error: string | null; sets: readonly VocabSet[]; onChange: (form: TermForm) => void; onSubmit: () => void; onCancel: () => void }) {
  const { form, error, sets, onChange, onSubmit } = props;
  const opened = useRef(JSON.stringify(form));
  const draft = useDraftEscape(JSON.stringify(form) !== opened.current, props.onCancel, { onlyWhenChanged: true });
  // A new term starts in its spelling; a term picked from the list leaves focus on the list.
  const spelling = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (form.id === null) spelling.current?.focus();
  }, []);
  const preloaded = form.id !== null && isEditionTermId(form.id);
  const known = CATEGORIES.some((c) => c.value === form.category);
  return (
    <form {...draft.formProps} id="mt-term-form" class="mt-field" onSubmit={(e) => { e.preventDefault(); onSubmit(); }}>
      <h3 class="mt-editor-heading">{form.id ? "Edit Term" : "Add New Term"}</h3>
      {error ? <div class="mt-sheet-banner error" role="alert">{error}</div> : null}
      <label class="mt-field">
        Correct spelling *
        <input ref={spelling} type="text" placeholder="e.g., Marrowtindle" value={form.term} onInput={(e) => onChange({ ...form, term: e.currentTarget.value })} />
        <span class="mt-field-help">The correct way to spell this word or phrase</span>
      </label>
      <label class="mt-field">
        Common misrecognitions
        <input type="text" placeholder={MISRECOGNITION_SAMPLE} value={form.misrecognitions} onInput={(e) => onChange({ ...form, misrecognitions: e.currentTarget.value })} />
        <span class="mt-field-help">Comma separated. These are corrected automatically.</span>
      </label>
      <label class="mt-field">
        Category
        <select value={form.category} onChange={(e) => onChange({ ...form, category: e.currentTarget.value })}>
          {CATEGORIES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
          {known ? null : <option value={form.category}>{form.category}</option>}
        </select>
      </label>
      {preloaded ? null : (
        <label class="mt-field">
          Vocabulary set
          <select value={form.set} onChange={(e) => onChange({ ...form, set: e.currentTarget.value })}>
            <option value="">None, always on</option>
            {sets.map((s) => <option key={s.name} value={s.name}>{s.active ? s.name : `${s.name} (off)`}</option>)}
          </select>
        </label>
      )}
      <div class="mt-settings-row">
        <div class="mt-settings-row-text">
          <strong>Include in recognition context</strong>
          <div class="mt-settings-row-line">Tell the local speech engine this word may appear</div>
        </div>
        <ToggleSwitch checked={form.useInPrompt} label="Include in recognition context" onChange={(on) => onChange({ ...form, useInPrompt: on })} />
      </div>
      {draft.prompt}
    </form>
  );
}
