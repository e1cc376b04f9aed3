// The word-list import review: the user looks over a list the back end has read, filters and
// ticks its terms, chooses category, set and recognition use, and imports them. Nothing is
// written before Import.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { ToggleSwitch } from "../../shared/components";
import { errorText, formatCount } from "../../shared/format";
import {
  cappedNote,
  contextWarning,
  deletedBanner,
  emptySelection,
  FORMAT_DESCRIPTIONS,
  importButtonText,
  importCount,
  importSummary,
  isImportable,
  isTicked,
  NEW_SET_NAME_MISSING,
  offersSelectNone,
  PAGE_SIZE,
  toggleRow,
  type ImportApplyResult,
  type ImportPreview,
  type ImportRules,
  type ReviewCounts,
  type ReviewPage,
  type ReviewRow,
  type Selection,
  type StatusFilter,
} from "../../shared/import_review_logic";
import { SET_NAME_LIMIT, useVocabSets } from "../../shared/vocab_sets";
import { useDraftEscape } from "../../shared/draft_escape";
import { EditorSheet } from "./editor_sheet";

export interface CategoryChoice {
  value: string;
  label: string;
}

export interface ImportReviewProps {
  review: ImportPreview;
  categories: readonly CategoryChoice[];
  onClose: () => void;
  onDone: (summary: string) => void;
}

const NEW_SET = "\u0000new-set";
const SEARCH_DELAY_MS = 150;
const STATUS_TEXT: Record<ReviewRow["status"], string> = {
  new: "",
  existing: "Already in your dictionary",
  duplicate: "Repeated in the file",
  deleted: "You deleted it earlier",
};

function effectiveSet(review: ImportPreview, choice: string, newName: string): string | null {
  if (review.keeps_file_settings) return null;
  if (choice === NEW_SET) return newName.trim();
  return choice === "" ? null : choice;
}

export function ImportReview({ review, categories, onClose, onDone }: ImportReviewProps) {
  const vocab = useVocabSets();
  const [category, setCategory] = useState("general");
  const [setChoice, setSetChoice] = useState("");
  const [newSetName, setNewSetName] = useState("");
  const [useInPrompt, setUseInPrompt] = useState(true);
  const [restoreDeleted, setRestoreDeleted] = useState(false);
  const [filter, setFilter] = useState<StatusFilter>("all");
  const [search, setSearch] = useState("");
  const [offset, setOffset] = useState(0);
  const [page, setPage] = useState<ReviewPage | null>(null);
  const [counts, setCounts] = useState<ReviewCounts | null>(null);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [error, setError] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  const requests = useRef(0);
  const shownQuery = useRef("");

  const target = effectiveSet(review, setChoice, newSetName);
  const rules: ImportRules = { restoreDeleted, keepsFileSettings: review.keeps_file_settings };

  useEffect(() => {
    const ticket = ++requests.current;
    const query = JSON.stringify([target, filter, search]);
    if (query !== shownQuery.current) {
      // A new question: the old page no longer answers it.
      const setChanged = shownQuery.current !== "" && JSON.parse(shownQuery.current)[0] !== target;
      shownQuery.current = query;
      setPage(null);
      if (setChanged) setSelection(emptySelection());
    }
    const skipped = filter === "skipped";
    const args = {
      token: review.token,
      set: target,
      status: skipped ? "all" : filter,
      search: skipped ? "" : search,
      offset: skipped ? 0 : offset,
      limit: skipped ? 0 : PAGE_SIZE,
    };
    const ask = () =>
      invoke<ReviewPage>("vocab_import_view", args).then(
        (answer) => {
          if (ticket !== requests.current) return;
          setPage(answer);
          setCounts(answer.counts);
        },
        (failure) => {
          if (ticket === requests.current) setError(errorText(failure));
        },
      );
    if (search !== "" && !skipped) {
      const timer = setTimeout(ask, SEARCH_DELAY_MS);
      return () => clearTimeout(timer);
    }
    void ask();
    return undefined;
  }, [review.token, target, filter, search, offset]);

  const toImport = counts && page ? importCount(counts, selection, rules) : 0;
  const warning = contextWarning(review, useInPrompt, toImport);
  const close = importing ? null : () => {
    invoke("vocab_import_cancel").catch(() => undefined);
    onClose();
  };

  // The choices made here are the draft: a way out over them asks before they go.
  const chose =
    category !== "general" || setChoice !== "" || newSetName !== "" || !useInPrompt || restoreDeleted || selection.mode !== "except" || selection.listed.size > 0;
  const draft = useDraftEscape(chose, () => close?.(), { onlyWhenChanged: true });
  const runImport = async () => {
    if (setChoice === NEW_SET && newSetName.trim() === "" && !review.keeps_file_settings) {
      setError(NEW_SET_NAME_MISSING);
      return;
    }
    setImporting(true);
    setError(null);
    const listed = [...selection.listed.keys()];
    const choice = {
      token: review.token,
      category,
      set: target,
      use_in_prompt: useInPrompt,
      restore_deleted: restoreDeleted,
      excluded: selection.mode === "except" ? listed : [],
      only: selection.mode === "only" ? listed : null,
    };
    try {
      const result = await invoke<ImportApplyResult>("vocab_import_apply", { choice });
      onDone(importSummary(result, review.file_name, target, review.keeps_file_settings, review.skipped_total));
    } catch (failure) {
      setError(errorText(failure));
      setImporting(false);
    }
  };

  const note = [review.notes.length > 0 ? review.notes.join(" ") : FORMAT_DESCRIPTIONS[review.format] ?? ""];
  if (review.alternatives_capped > 0) note.push(cappedNote(review.alternatives_capped, review.alternatives_limit));
  const categoryLabel = new Map(categories.map((choice) => [choice.value, choice.label]));
  const changeFilter = (next: StatusFilter) => {
    setFilter(next);
    setOffset(0);
  };

  return (
    <EditorSheet
      title="Import your vocabulary"
      help="dictionary"
      description={review.file_name}
      width={760}
      height={640}
      onClose={close}
      error={error}
      className="mt-import-review"
      hint="Read on this device. Nothing you already have is changed."
      footer={
        <>
          <button type="button" disabled={importing} onClick={() => close?.()}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={importing || !page || toImport === 0} onClick={() => void runImport()}>
            {importButtonText(importing, page !== null, toImport)}
          </button>
        </>
      }
    >
      <div {...draft.formProps} class="mt-review-form">
      {draft.prompt}
      <div class="mt-review-format">
        <span class="mt-chip">{review.format_label}</span>
        {review.encoding !== "UTF-8" ? <span class="mt-chip">{review.encoding}</span> : null}
        <span>{note.join(" ")}</span>
      </div>
      <div class="mt-figures">
        <Figure value={counts?.new} label="new terms" />
        <Figure value={counts?.existing} label="already in your dictionary" />
        <Figure value={counts?.duplicate} label="repeated in the file" />
        <Figure value={review.skipped_total} label="lines skipped" />
      </div>
      {counts && counts.deleted > 0 ? (
        <div class="mt-sheet-banner warn">
          <span>{deletedBanner(counts.deleted)}</span>
          <label class="mt-inline-switch">
            <ToggleSwitch checked={restoreDeleted} onChange={setRestoreDeleted} label="Restore deleted terms" disabled={importing} />
            Restore deleted terms
          </label>
        </div>
      ) : null}
      {review.keeps_file_settings ? null : (
        <div class="mt-review-choices">
          <label>
            Category
            <select value={category} disabled={importing} onChange={(e) => setCategory(e.currentTarget.value)}>
              {categories.map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Vocabulary set
            <select value={setChoice} disabled={importing} onChange={(e) => setSetChoice(e.currentTarget.value)}>
              <option value="">No set, always on</option>
              {vocab.sets.map((set) => (
                <option key={set.name} value={set.name}>
                  {set.active ? set.name : `${set.name} (off)`}
                </option>
              ))}
              <option value={NEW_SET}>New set...</option>
            </select>
          </label>
          {setChoice === NEW_SET ? (
            <label>
              New set name
              <input
                type="text"
                value={newSetName}
                maxLength={SET_NAME_LIMIT}
                placeholder="e.g., Dr Smith's names"
                disabled={importing}
                onInput={(e) => setNewSetName(e.currentTarget.value)}
              />
            </label>
          ) : null}
          <label class="mt-inline-switch">
            <ToggleSwitch checked={useInPrompt} onChange={setUseInPrompt} label="Include in recognition context" disabled={importing} />
            Include in recognition context
          </label>
          {review.own_categories > 0 || review.own_sets > 0 ? <p>Rows that name their own category or set in the file keep it.</p> : null}
        </div>
      )}
      {warning ? <div class="mt-sheet-banner warn">{warning}</div> : null}
      <div class="mt-review-tools">
        {filter === "skipped" ? null : (
          <input
            type="search"
            aria-label="Search the list"
            placeholder="Search the list..."
            value={search}
            onInput={(e) => {
              setSearch(e.currentTarget.value);
              setOffset(0);
            }}
          />
        )}
        <label>
          Show
          <select value={filter} onChange={(e) => changeFilter(e.currentTarget.value as StatusFilter)}>
            <option value="all">All ({formatCount(counts ? counts.new + counts.existing + counts.duplicate + counts.deleted : 0)})</option>
            <option value="new">New ({formatCount(counts?.new ?? 0)})</option>
            <option value="existing">Already in your dictionary ({formatCount(counts?.existing ?? 0)})</option>
            <option value="duplicate">Repeated in the file ({formatCount(counts?.duplicate ?? 0)})</option>
            {counts && counts.deleted > 0 ? <option value="deleted">Deleted earlier ({formatCount(counts.deleted)})</option> : null}
            <option value="skipped">Skipped lines ({formatCount(review.skipped_total)})</option>
          </select>
        </label>
        {filter === "skipped" ? null : offersSelectNone(selection) ? (
          <button type="button" disabled={importing} onClick={() => setSelection(emptySelection("only"))}>
            Select none
          </button>
        ) : (
          <button type="button" disabled={importing} onClick={() => setSelection(emptySelection("except"))}>
            Select all
          </button>
        )}
      </div>
      {filter === "skipped" ? (
        <SkippedLines review={review} />
      ) : (
        <TermRows
          page={page}
          searching={search !== ""}
          selection={selection}
          rules={rules}
          importing={importing}
          showCategory={!review.keeps_file_settings}
          categoryLabel={categoryLabel}
          onToggle={(row) => setSelection((current) => toggleRow(current, row))}
        />
      )}
      {filter !== "skipped" && page && page.matching > PAGE_SIZE ? (
        <div class="mt-review-pager">
          <span>
            Showing {formatCount(offset + 1)} to {formatCount(Math.min(offset + PAGE_SIZE, page.matching))} of {formatCount(page.matching)}
          </span>
          <button type="button" disabled={offset === 0} onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}>
            Previous
          </button>
          <button type="button" disabled={offset + PAGE_SIZE >= page.matching} onClick={() => setOffset(offset + PAGE_SIZE)}>
            Next
          </button>
        </div>
      ) : null}
      </div>
    </EditorSheet>
  );
}

function Figure({ value, label }: { value: number | undefined; label: string }) {
  return (
    <div class="mt-figure">
      <strong>{value === undefined ? "…" : formatCount(value)}</strong>
      <span>{label}</span>
    </div>
  );
}

function EmptyState({ title, line }: { title: string; line: string }) {
  return (
    <div class="mt-empty-state">
      <strong>{title}</strong>
      <span>{line}</span>
    </div>
  );
}

function SkippedLines({ review }: { review: ImportPreview }) {
  if (review.skipped_total === 0) return <EmptyState title="No lines were skipped" line="Every line with a term was read." />;
  const more = review.skipped_total - review.skipped.length;
  return (
    <ul class="mt-review-list">
      {review.skipped.map((line) => (
        <li key={line.line} class="mt-review-row">
          <span>Line {formatCount(line.line)}</span>
          <span>{line.text === "" ? "Empty" : line.text}</span>
          <span>{line.reason}</span>
        </li>
      ))}
      {more > 0 ? <li class="mt-review-row">and {formatCount(more)} more</li> : null}
    </ul>
  );
}

function TermRows(props: {
  page: ReviewPage | null;
  searching: boolean;
  selection: Selection;
  rules: ImportRules;
  importing: boolean;
  showCategory: boolean;
  categoryLabel: ReadonlyMap<string, string>;
  onToggle: (row: ReviewRow) => void;
}) {
  const { page, searching, selection, rules, importing, showCategory, categoryLabel, onToggle } = props;
  if (!page) return <div class="mt-review-list mt-review-loading" aria-busy="true" />;
  if (page.rows.length === 0) {
    return searching ? <EmptyState title="Nothing matches" line="Try another word." /> : <EmptyState title="Nothing to show" line="No terms in this group." />;
  }
  return (
    <ul class="mt-review-list">
      {page.rows.map((row) => {
        const importable = isImportable(row.status, rules);
        const details = showCategory ? [categoryLabel.get(row.category) ?? row.category, row.set].filter(Boolean).join(", ") : "";
        return (
          <li key={row.id} class={`mt-review-row${importable ? "" : " dim"}`}>
            <input
              type="checkbox"
              aria-label={row.term}
              checked={isTicked(row, selection, rules)}
              disabled={!importable || importing}
              onChange={() => onToggle(row)}
            />
            <div class="mt-review-term">
              <strong>{row.term}</strong>
              {row.alternatives.length > 0 ? <span>Heard as {row.alternatives.join(", ")}</span> : null}
              {details ? <span>{details}</span> : null}
            </div>
            <span class="mt-review-status">{row.status === "new" ? `Line ${formatCount(row.line)}` : STATUS_TEXT[row.status]}</span>
          </li>
        );
      })}
    </ul>
  );
}

