// The Library view: the saved dictations with search and the Starred switch, a detail pane with
// Edit & teach, copy, paste, star and delete, and the export of the records in view.

import { moveFocusInGroup } from "../../shared/roving_focus";
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { useDraftEscape } from "../../shared/draft_escape";
import { AppAvatar, HelpButton, KeyCaps } from "../../shared/components";
import { countNoun, countWords, errorText, formatClock, formatCount, hotkeyLabels, relativeTime, sourceLabel } from "../../shared/format";
import { Glyph } from "../../shared/icons";
import { takeErrorText } from "../../shared/take_helpers";
import { downloadsPath, fileNameOf, writeExportFile } from "../../shared/export_files";
import { learnNoticeMs, learnNoticeText, learnTargets, type LearnNotice } from "../learn_notice";
import type { ShellState, TranscriptionRecord } from "../shell_state";
import type { ViewProps } from "../slots";
import { copyPrivately } from "../window_take";
import { EXPORT_FORMATS, exportContent, exportedToast, exportFileName, recordFilter, withExtension, type ExportFormat } from "./library_export";
import { previewStart, markedParts } from "./library_text";
import { useLibraryRecords } from "./library_records";
import { VirtualList } from "./virtual_list";

const ROW_HEIGHT = 66;
const TOAST_MS = 3500;

interface LibraryEdit {
  id: string;
  original: string;
  draft: string;
  error: boolean;
}

const localDateTime = (at: Date) => at.toLocaleString();

function detailDate(text: string | undefined): string {
  const at = new Date(text ?? "");
  if (Number.isNaN(at.getTime())) return "";
  const day = at.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
  return `${day} at ${at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}`;
}

function Marked({ text, query }: { text: string; query: string }) {
  return (
    <>
      {markedParts(text, query).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : part.text))}
    </>
  );
}

export function LibraryView({ shell }: ViewProps) {
  const settings = useSubscribed(shell.store, (state) => state.settings);
  const { query, setQuery, starredOnly, setStarredOnly, items, loading, partial, limit, loadMore, readAll, patch } = useLibraryRecords(shell.recentDictations);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [confirmDeleteId, setConfirmDeleteId] = useState<string | null>(null);
  const [edit, setEdit] = useState<LibraryEdit | null>(null);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<(LearnNotice & { id: string }) | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const savingRef = useRef(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const closeEditorUnlessSaving = () => {
    if (!savingRef.current) setEdit(null);
  };
  useEffect(closeEditorUnlessSaving, [query, starredOnly]);
  const editOpen = useRef(false);
  editOpen.current = edit !== null;
  useEffect(() => {
    const onHidden = () => {
      // A hidden window starts the next visit unfiltered, but not over an open edit: that would close it.
      if (document.visibilityState !== "hidden" || editOpen.current) return;
      setQuery("");
      setStarredOnly(false);
    };
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      clearTimeout(noticeTimer.current);
    };
  }, []);

  const selected = items.find((record) => record.id === selectedId) ?? items[0] ?? null;
  const busy = shell.windowRecording || shell.processing || shell.importing || shell.systemState.isSystemRecording || shell.systemState.isSystemProcessing;
  const full = items.length === limit;
  const countText = (() => {
    // A list found before every record was read may grow when the rest comes.
    const n = `${formatCount(items.length)}${full || partial ? "+" : ""}`;
    if (query.trim() !== "") return `${n} ${items.length === 1 ? "match" : "matches"}`;
    if (starredOnly) return `${n} starred`;
    return `${n} ${items.length === 1 ? "dictation" : "dictations"}, text only`;
  })();

  const select = (record: TranscriptionRecord) => {
    setSelectedId(record.id);
    setConfirmDeleteId(null);
    if (edit && edit.id !== record.id) closeEditorUnlessSaving();
  };

  const star = async (record: TranscriptionRecord) => {
    try {
      const favourite = (await invoke<boolean>("toggle_favorite", { id: record.id })) === true;
      patch(record.id, { is_favorite: favourite });
      shell.patchRecent(record.id, { is_favorite: favourite });
    } catch (error) {
      console.error("[Library] Could not star the dictation:", errorText(error));
    }
  };

  const remove = async (record: TranscriptionRecord) => {
    setConfirmDeleteId(null);
    // The selection stays where the row was: the next row, or the one before the last.
    const at = items.findIndex((item) => item.id === record.id);
    const neighbour = items[at + 1] ?? items[at - 1] ?? null;
    try {
      await invoke("delete_transcription", { id: record.id });
      setSelectedId(neighbour?.id ?? null);
      if (shell.transcriptId === record.id) shell.set({ transcriptId: null });
      shell.refreshAfterTake();
    } catch (error) {
      console.error("[Library] Could not delete the dictation:", errorText(error));
    }
  };

  const copy = async (record: TranscriptionRecord) => {
    if (await copyPrivately(record.text)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    }
  };
  const pasteToApp = async (record: TranscriptionRecord) => {
    try {
      await invoke("paste_to_previous_app", { text: record.text });
    } catch (error) {
      shell.set({ errorText: takeErrorText(errorText(error), "Paste failed. Please try again.") });
    }
  };

  const openEditor = (record: TranscriptionRecord) => {
    if (notice?.id === record.id) setNotice(null);
    setConfirmDeleteId(null);
    setEdit({ id: record.id, original: record.text, draft: record.text, error: false });
  };

  const apply = async () => {
    if (!edit || savingRef.current) return;
    const { id, original, draft } = edit;
    if (draft === original) {
      setEdit(null);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    const saved = await invoke("update_transcription_text", { id, text: draft }).then(
      (answer) => answer !== false,
      () => false,
    );
    let targets: LearnNotice["targets"] = [];
    let learnFailed = false;
    if (saved) {
      patch(id, { text: draft });
      shell.patchRecent(id, { text: draft });
      if (shell.transcriptId === id && !shell.homeEditing) shell.set({ transcript: draft, speakerSegments: null });
      shell.refreshAfterTake();
      try {
        targets = learnTargets(await invoke("learn_from_edit", { original, edited: draft }));
      } catch {
        learnFailed = true;
      }
    }
    savingRef.current = false;
    setSaving(false);
    if (!saved) {
      setEdit((current) => (current && current.id === id ? { ...current, error: true } : current));
      return;
    }
    setEdit((current) => (current && current.id === id ? null : current));
    const shown = { id, targets, saveFailed: false, learnFailed };
    setNotice(shown);
    clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => setNotice(null), learnNoticeMs(shown));
    if (!recordFilter({ query, starredOnly })({ ...(items.find((r) => r.id === id) ?? { id }), text: draft } as TranscriptionRecord)) {
      shell.showToast(learnNoticeText(shown), TOAST_MS);
    }
  };

  const exportAs = async (format: ExportFormat) => {
    setMenuOpen(false);
    try {
      const records = await readAll();
      if (records.length === 0) {
        shell.showToast("Nothing to export in this view", 3000);
        return;
      }
      const offered = EXPORT_FORMATS.find((entry) => entry.format === format)!;
      const chosen = await window.marrowtindle.dialog.save({
        title: "Export Library (save in Downloads, Desktop or Documents)",
        defaultPath: await downloadsPath(exportFileName(format, new Date())),
        filters: [{ name: offered.filter, extensions: [format] }],
      });
      if (!chosen) return;
      const path = withExtension(chosen, format);
      await writeExportFile(path, exportContent(format, records, { localDateTime, now: new Date() }));
      shell.showToast(exportedToast(records.length, fileNameOf(path)), TOAST_MS);
    } catch (error) {
      shell.set({ errorText: errorText(error) || "Export failed. Please try again." });
    }
  };

  const nothingYet = shell.recentDictations.length === 0 && items.length === 0 && query === "" && !starredOnly;
  let list: ComponentChildren;
  if (nothingYet && !loading) {
    list = (
      <div class="lib-empty">
        <strong>No transcriptions yet</strong>
        <span>
          Press <KeyCaps labels={hotkeyLabels(settings.hotkey)} /> from any app, or tap the orb.
        </span>
      </div>
    );
  } else if (items.length === 0 && !loading) {
    list = <p class="lib-empty">{starredOnly && query.trim() === "" ? "No starred dictations yet. Open one and press Star to keep it here." : "No matching transcriptions"}</p>;
  } else {
    list = (
      <VirtualList
        count={items.length}
        rowHeight={ROW_HEIGHT}
        label="Dictations"
        row={(i) => <LibraryRow record={items[i]} query={query} selected={items[i].id === selected?.id} onSelect={select} />}
        footer={
          full ? (
            <button type="button" class="mt-button lib-more" disabled={loading} onClick={loadMore}>
              {loading ? "Loading..." : "Load more"}
            </button>
          ) : null
        }
      />
    );
  }

  return (
    <section class="lib" aria-label="Library">
      <header class="lib-head">
        <h2>Library</h2>
        <HelpButton topic="library" label="Library" />
        <span class="mt-muted lib-count">{countText}</span>
        <div
          class="mt-radio-group lib-switch"
          role="radiogroup"
          aria-label="Show"
          onKeyDown={(event) => {
            const moved = moveFocusInGroup(event, event.currentTarget, "[role=radio]");
            if (moved) setStarredOnly(moved.dataset.starred === "true");
          }}
        >
          {[false, true].map((starred) => (
            <button
              key={String(starred)}
              type="button"
              role="radio"
              data-starred={String(starred)}
              aria-checked={starredOnly === starred}
              tabIndex={starredOnly === starred ? 0 : -1}
              class={`mt-button${starredOnly === starred ? " on" : ""}`}
              onClick={() => setStarredOnly(starred)}
            >
              {starred ? "Starred" : "All"}
            </button>
          ))}
        </div>
        <div class="lib-export">
          <button type="button" class="mt-button" title="Export the dictations in this view" aria-expanded={menuOpen} onClick={() => setMenuOpen(!menuOpen)}>
            Export
          </button>
          {menuOpen ? <ExportMenu query={query} starredOnly={starredOnly} onChoose={(format) => void exportAs(format)} onClose={() => setMenuOpen(false)} /> : null}
        </div>
      </header>
      <div class="lib-search">
        <input
          class="mt-input"
          type="search"
          aria-label="Search transcriptions"
          placeholder="Search transcriptions..."
          value={query}
          onInput={(event) => setQuery((event.target as HTMLInputElement).value)}
          onKeyDown={(event) => {
            if (event.key === "Escape" && query !== "") {
              event.preventDefault();
              event.stopPropagation();
              setQuery("");
            }
          }}
        />
        {query !== "" ? (
          <button type="button" class="mt-button" title="Clear search" aria-label="Clear search" onClick={() => setQuery("")}>
            <Glyph name="x" size={10} />
          </button>
        ) : null}
      </div>
      <div class="lib-body">
        <div class="lib-list">{list}</div>
        <div class="lib-detail">
          {selected ? (
            <Detail
              record={selected}
              query={query}
              shell={shell}
              edit={edit?.id === selected.id ? edit : null}
              saving={saving}
              busy={busy}
              notice={notice?.id === selected.id ? notice : null}
              copied={copied}
              confirmDelete={confirmDeleteId === selected.id}
              onEdit={() => openEditor(selected)}
              onDraft={(draft) => setEdit((current) => (current ? { ...current, draft, error: false } : current))}
              onCancelEdit={() => setEdit(null)}
              onApply={() => void apply()}
              onCopy={() => void copy(selected)}
              onPaste={() => void pasteToApp(selected)}
              onStar={() => void star(selected)}
              onAskDelete={() => setConfirmDeleteId(selected.id)}
              onKeep={() => setConfirmDeleteId(null)}
              onDelete={() => void remove(selected)}
            />
          ) : (
            <p class="mt-muted">Select a dictation</p>
          )}
        </div>
      </div>
    </section>
  );
}

function LibraryRow({ record, query, selected, onSelect }: { record: TranscriptionRecord; query: string; selected: boolean; onSelect: (record: TranscriptionRecord) => void }) {
  const text = String(record.text ?? "");
  const from = previewStart(text, query);
  return (
    <button type="button" class={`lib-row${selected ? " on" : ""}`} aria-pressed={selected} onClick={() => onSelect(record)}>
      <span class="lib-row-top">
        <AppAvatar name={record.target_app} />
        <span class="lib-row-app">{record.target_app || sourceLabel(record.source)}</span>
        {record.is_favorite ? <span aria-label="Starred">★</span> : null}
        <span class="mt-muted">{relativeTime(record.created_at ?? "")}</span>
      </span>
      <span class="lib-row-text">
        {from > 0 ? "..." : ""}
        <Marked text={from > 0 ? text.slice(from) : text} query={query} />
      </span>
    </button>
  );
}

function ExportMenu(props: { query: string; starredOnly: boolean; onChoose: (format: ExportFormat) => void; onClose: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const onPress = (event: MouseEvent) => !menu.current?.contains(event.target as Node) && props.onClose();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      props.onClose();
    };
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);
  const heading = `Export ${props.starredOnly ? "starred" : "all"}${props.query.trim() !== "" ? " matching" : ""} dictations as`;
  return (
    <div class="lib-menu" role="menu" aria-label={heading} ref={menu} onMouseLeave={props.onClose}>
      <div class="mt-muted">{heading}</div>
      {EXPORT_FORMATS.map((entry) => (
        <button key={entry.format} type="button" role="menuitem" class="lib-menu-item" onClick={() => props.onChoose(entry.format)}>
          {entry.label}
        </button>
      ))}
    </div>
  );
}

interface DetailProps {
  record: TranscriptionRecord;
  query: string;
  shell: ShellState;
  edit: LibraryEdit | null;
  saving: boolean;
  busy: boolean;
  notice: LearnNotice | null;
  copied: boolean;
  confirmDelete: boolean;
  onEdit: () => void;
  onDraft: (draft: string) => void;
  onCancelEdit: () => void;
  onApply: () => void;
  onCopy: () => void;
  onPaste: () => void;
  onStar: () => void;
  onAskDelete: () => void;
  onKeep: () => void;
  onDelete: () => void;
}

function Detail(props: DetailProps) {
  const { record, edit, saving, busy } = props;
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (props.confirmDelete) keep.current?.focus();
  }, [props.confirmDelete]);
  const draft = useDraftEscape(edit !== null && edit.draft !== edit.original, props.onCancelEdit, { onlyWhenChanged: true });
  const source = String(record.source ?? "");
  const audio = Number(record.audio_length_secs ?? 0);
  const processingMs = Number(record.duration_ms ?? 0);
  const hint = edit?.error
    ? "Could not save the edit to the Library. Your words are kept here, try again."
    : busy
      ? "A dictation is running. Apply & Learn is ready when it finishes."
      : "Edit the words, then apply. Corrections teach the app for next time.";
  return (
    <article class="lib-item">
      <div class="mt-muted">
        {record.is_favorite ? "Starred · " : ""}
        {sourceLabel(record.source)}
      </div>
      <h3 class="lib-date">{detailDate(record.created_at)}</h3>
      <div class="lib-chips">
        {record.target_app ? (
          <span class="lib-chip">
            Into <AppAvatar name={record.target_app} size={12} /> {record.target_app}
          </span>
        ) : null}
        <span class="lib-chip">
          <Glyph name={source.startsWith("file:") ? "file" : "mic"} size={11} /> {sourceLabel(record.source)}
        </span>
        {audio > 0 ? <span class="lib-chip">{formatClock(audio)} spoken</span> : null}
        <span class="lib-chip">{countNoun(countWords(record.text), "word")}</span>
        {processingMs > 0 ? <span class="lib-chip">Ready in {(processingMs / 1000).toFixed(1)}s</span> : null}
      </div>
      {edit ? (
        <div {...draft.formProps} class="lib-editor">
          <textarea
            class="mt-input"
            aria-label="Edit transcript"
            readOnly={saving}
            value={edit.draft}
            onInput={(event) => props.onDraft((event.target as HTMLTextAreaElement).value)}
          />
          <p class={edit.error ? "mt-error-text" : "mt-muted"}>{hint}</p>
          <div class="mt-settings-row-controls">
            <button type="button" class="mt-button" disabled={saving} onClick={props.onCancelEdit}>
              Cancel
            </button>
            <button type="button" class="mt-button primary" disabled={saving || busy} onClick={props.onApply}>
              Apply & Learn
            </button>
          </div>
          {draft.prompt}
        </div>
      ) : (
        <p class="lib-text">
          <Marked text={String(record.text ?? "")} query={props.query} />
        </p>
      )}
      {props.notice ? (
        <p class="home-learn" role="status">
          {learnNoticeText(props.notice)}
        </p>
      ) : null}
      {props.confirmDelete ? (
        <div class="lib-actions" role="group" aria-label="Delete permanently?">
          <span>Delete permanently?</span>
          <button type="button" class="mt-button" ref={keep} onClick={props.onKeep}>
            Keep
          </button>
          <button type="button" class="mt-button danger" onClick={props.onDelete}>
            Delete
          </button>
        </div>
      ) : (
        <div class="lib-actions">
          <button type="button" class="mt-button" disabled={edit !== null} onClick={props.onEdit}>
            Edit & teach
          </button>
          <button type="button" class="mt-button" onClick={props.onCopy}>
            {props.copied ? "Copied" : "Copy"}
          </button>
          <button type="button" class="mt-button" onClick={props.onPaste}>
            Paste to App
          </button>
          <button type="button" class="mt-button" aria-pressed={record.is_favorite === true} onClick={props.onStar}>
            {record.is_favorite ? "Starred" : "Star"}
          </button>
          <button type="button" class="mt-button" onClick={props.onAskDelete}>
            Delete
          </button>
        </div>
      )}
    </article>
  );
}
