// The team packs and document terms window: import a pack after its preview, make one from
// vocabulary sets and shortcuts, remove an imported pack; or read the user's own documents on
// this computer and add the ticked candidate terms to a set. Scan results and snippets live only
// while the window is open.

import { DESKTOP_WORDS } from "../../shared/desktop_words";
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useBackendEvent } from "../../shared/backend_hooks";
import { ToggleSwitch } from "../../shared/components";
import { chooseExportPath } from "../../shared/export_files";
import { countNoun, errorText, formatCount } from "../../shared/format";
import {
  addPaths,
  canImportPreview,
  CANDIDATE_KINDS,
  candidateCountLine,
  DEFAULT_SCAN_TYPES,
  editionChip,
  hasSkipped,
  markedSnippet,
  PACK_FILTER,
  PACK_NAME_LIMIT,
  packDate,
  packFileName,
  packImportSentence,
  packRemovedSentence,
  packRemoveLabel,
  packSavedSentence,
  packSaveProblem,
  previousImportWarning,
  scanProgressView,
  scanResultLine,
  scanTypesLine,
  setSampleLine,
  shownPaths,
  skippedFilesLine,
  skippedTailLines,
  termsAddedSentence,
  visibleCandidates,
  type DocScanResult,
  type DocTermCandidate,
  type DocTermsProgress,
  type PackCounts,
  type PackImportResult,
  type PackPreview,
  type PackSummary,
  type TermMergeCounts,
} from "../../shared/pack_logic";
import type { ExpanderSnippet } from "../../shared/page_store";
import { SET_NAME_LIMIT, useVocabSets, type VocabSetList } from "../../shared/vocab_sets";
import { EditorSheet } from "./editor_sheet";

export type PacksTab = "packs" | "documents";

export interface TeamPacksProps {
  initialTab?: PacksTab;
  onClose: () => void;
  // Called after any import, removal or addition.
  onChanged: () => void;
}

interface Shortcut extends ExpanderSnippet {
  expansion: string;
  spoken_name?: string;
}

interface ExportForm {
  name: string;
  sets: ReadonlySet<string>;
  includeUnsorted: boolean;
  shortcuts: Shortcut[];
  chosen: ReadonlySet<string>;
}

type PacksMode = { kind: "idle" } | { kind: "preview"; preview: PackPreview; path: string } | { kind: "export"; form: ExportForm };

const NEW_SET = "\u0000new";
const PACKS_CHANGED_EVENT = "packs-changed";
const DOC_TERMS_PROGRESS_EVENT = "doc-terms-progress";
const spokenSuffix = (name: string | undefined) => (name ? `, say insert "${name}"` : "");

function toggled<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const next = new Set(set);
  if (next.has(item)) next.delete(item);
  else next.add(item);
  return next;
}

interface Messages {
  error: string | null;
  info: string | null;
  fail: (failure: unknown) => void;
  succeed: (text: string) => void;
  dropInfo: () => void;
  clear: () => void;
}

function useMessages(): Messages {
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  return {
    error,
    info,
    fail: (failure) => setError(errorText(failure)),
    succeed: (text) => {
      setError(null);
      setInfo(text);
    },
    dropInfo: () => setInfo(null),
    clear: () => {
      setError(null);
      setInfo(null);
    },
  };
}

export function TeamPacks({ initialTab = "packs", onClose, onChanged }: TeamPacksProps) {
  const [tab, setTab] = useState<PacksTab>(initialTab);
  const [scanning, setScanning] = useState(false);
  const vocab = useVocabSets();
  const messages = useMessages();
  const changed = () => {
    vocab.reload();
    onChanged();
  };
  const packs = usePacksTab(messages, vocab, changed, onClose);
  const documents = useDocumentsTab(messages, vocab, changed, setScanning);
  const close = scanning ? null : onClose;
  const view = tab === "packs" ? packs : documents;

  const switcher = (
    <div class="mt-tabs" role="tablist" aria-label="Packs or documents">
      {(["packs", "documents"] as const).map((name) => (
        <button
          key={name}
          type="button"
          role="tab"
          aria-selected={tab === name}
          class={`mt-small${tab === name ? " primary" : ""}`}
          onClick={() => {
            if (scanning || tab === name) return;
            messages.clear();
            setTab(name);
          }}
        >
          {name === "packs" ? "Packs" : "Documents"}
        </button>
      ))}
    </div>
  );

  return (
    <EditorSheet
      title={tab === "packs" ? "Team packs" : "Terms from your documents"}
      help={tab === "packs" ? "team-packs" : "document-terms"}
      description={tab === "packs" ? "Share one vocabulary and shortcut standard with your team" : "Find names and terms in your own files, on this device"}
      width={760}
      height={560}
      onClose={close}
      error={messages.error}
      info={messages.info}
      hint={view.hint}
      footer={view.footer}
      headerAction={switcher}
      className="mt-team-packs"
    >
      {view.body}
    </EditorSheet>
  );
}

interface TabView {
  body: preact.JSX.Element;
  hint: string;
  footer: preact.JSX.Element;
}

function usePacksTab(messages: Messages, vocab: VocabSetList, changed: () => void, onDone: () => void): TabView {
  const [packs, setPacks] = useState<PackSummary[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const [mode, setMode] = useState<PacksMode>({ kind: "idle" });
  const [switchOn, setSwitchOn] = useState(true);
  const [busy, setBusy] = useState(false);

  const loadPacks = () => invoke<PackSummary[]>("list_packs").then(setPacks, messages.fail);
  useEffect(() => void loadPacks(), []);
  useBackendEvent(PACKS_CHANGED_EVENT, () => void loadPacks());

  const selected = mode.kind === "idle" ? packs.find((p) => p.id === selectedId) ?? null : null;
  const afterChange = async () => {
    changed();
    await loadPacks();
  };

  // Runs one command of the tab: the busy flag always clears, a failure is shown as it comes.
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      messages.fail(failure);
    } finally {
      setBusy(false);
    }
  };

  const choosePack = () =>
    run(async () => {
      const path = await window.marrowtindle.dialog.open({ title: "Choose a Marrowtindle pack", filters: [PACK_FILTER] });
      if (typeof path !== "string") return;
      const preview = await invoke<PackPreview>("preview_pack", { path });
      messages.clear();
      setMode({ kind: "preview", preview, path });
      setSwitchOn(true);
      setSelectedId(null);
      setArmed(false);
    });

  const importPack = (preview: PackPreview, path: string) =>
    run(async () => {
      const result = await invoke<PackImportResult>("import_pack", { path, hash: preview.hash, switchOn });
      messages.succeed(packImportSentence(preview.name, result, switchOn));
      setMode({ kind: "idle" });
      if (result.terms_added > 0 || result.shortcuts_added > 0) setSelectedId(result.pack_id);
      await afterChange();
    });

  const makePack = () =>
    run(async () => {
      messages.clear();
      setSelectedId(null);
      setArmed(false);
      const form: ExportForm = { name: "", sets: new Set(), includeUnsorted: false, shortcuts: [], chosen: new Set() };
      setMode({ kind: "export", form });
      const shortcuts = await invoke<Shortcut[]>("get_expander_snippets");
      setMode((current) => (current.kind === "export" ? { kind: "export", form: { ...current.form, shortcuts } } : current));
    });

  const savePack = (form: ExportForm) => {
    const problem = packSaveProblem(form.name, form.sets.size, form.includeUnsorted, form.chosen.size);
    if (problem) return messages.fail(problem);
    const name = form.name.trim();
    return run(async () => {
      const path = await chooseExportPath(packFileName(name), PACK_FILTER);
      if (!path) return;
      const counts = await invoke<PackCounts>("export_pack", {
        path,
        name,
        sets: [...form.sets],
        includeUnsorted: form.includeUnsorted,
        shortcutIds: form.shortcuts.filter((s) => form.chosen.has(s.id)).map((s) => s.id),
      });
      messages.succeed(packSavedSentence(name, counts));
      setMode({ kind: "idle" });
    });
  };

  const removePack = (pack: PackSummary) => {
    if (!armed) return setArmed(true);
    return run(async () => {
      const counts = await invoke<PackCounts>("remove_pack", { id: pack.id });
      messages.succeed(packRemovedSentence(pack.name, counts));
      setSelectedId(null);
      setArmed(false);
      await afterChange();
    });
  };

  const list = (
    <div class="mt-pane-list">
      <div class="mt-list-tools">
        <button type="button" disabled={busy} onClick={() => void choosePack()}>Import pack</button>
        <button type="button" disabled={busy} onClick={() => void makePack()}>Make a pack</button>
      </div>
      {packs.length === 0 ? (
        <div class="mt-empty-state"><strong>No packs imported</strong><span>A pack is a .mtpack file from your practice or firm.</span></div>
      ) : (
        <ul class="mt-review-list" aria-label="Packs">
          {packs.map((pack) => (
            <li key={pack.id}>
              <button
                type="button"
                class={`mt-term-row${selected?.id === pack.id ? " on" : ""}`}
                onClick={() => {
                  setSelectedId(pack.id);
                  setMode({ kind: "idle" });
                  setArmed(false);
                }}
              >
                <span class="mt-review-term">
                  <strong>{pack.name}</strong>
                  <span>{countNoun(pack.term_count, "term")}, {countNoun(pack.shortcut_count, "shortcut")}</span>
                </span>
                <span class="mt-review-status">{packDate(pack.imported_at)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="mt-count-line">{countNoun(packs.length, "pack")}</div>
    </div>
  );

  let detail: preact.JSX.Element;
  let hint = "Files only. No account, no upload.";
  let footer = <button type="button" class="primary" onClick={onDone}>Done</button>;
  const cancel = (
    <button type="button" onClick={() => setMode({ kind: "idle" })}>
      Cancel
    </button>
  );
  if (mode.kind === "preview") {
    const { preview, path } = mode;
    const importable = canImportPreview(preview);
    detail = <PackPreviewView preview={preview} switchOn={switchOn} onSwitch={setSwitchOn} />;
    hint = "Clashes are skipped, never overwritten.";
    footer = (
      <>
        {cancel}
        <button type="button" class="primary" disabled={busy || !importable} onClick={() => void importPack(preview, path)}>
          {importable ? "Import" : "Nothing to import"}
        </button>
      </>
    );
  } else if (mode.kind === "export") {
    const form = mode.form;
    detail = <ExportFormView form={form} vocab={vocab} onChange={(next) => setMode({ kind: "export", form: next })} onSubmit={() => void savePack(form)} />;
    hint = "Saved as a .mtpack file.";
    footer = (
      <>
        {cancel}
        <button type="submit" form="mt-pack-form" class="primary" disabled={busy || form.name.trim() === ""}>
          Save Pack
        </button>
      </>
    );
  } else if (selected) {
    detail = <SelectedPackView pack={selected} />;
    hint = "";
    footer = (
      <>
        <button type="button" class="danger" disabled={busy} onClick={() => void removePack(selected)}>
          {armed ? packRemoveLabel(selected) : "Remove this pack"}
        </button>
        <button type="button" class="primary" onClick={onDone}>Done</button>
      </>
    );
  } else {
    detail = (
      <div class="mt-empty-state">
        <strong>Share one standard with your team</strong>
        <span>Make a pack from your vocabulary sets and shortcuts, send the file to your team, and everyone imports it. Packs are files only; nothing is sent over the internet.</span>
      </div>
    );
  }
  return { body: <div class="mt-two-panes">{list}<div class="mt-pane-detail">{detail}</div></div>, hint, footer };
}

function Figure({ value, label }: { value: number; label: string }) {
  return (
    <div class="mt-figure">
      <strong>{formatCount(value)}</strong>
      <span>{label}</span>
    </div>
  );
}

function EditionLine({ edition, date }: { edition: string; date: string }) {
  return (
    <div>
      <span class="mt-chip">{editionChip(edition)}</span>
      {date !== "" ? `, ${date}` : null}
    </div>
  );
}

function PackPreviewView({ preview, switchOn, onSwitch }: { preview: PackPreview; switchOn: boolean; onSwitch: (on: boolean) => void }) {
  const warning = previousImportWarning(preview);
  return (
    <>
      <h3 class="mt-editor-heading">{preview.name}</h3>
      <EditionLine edition={preview.edition} date={packDate(preview.created_at)} />
      {warning ? <div class="mt-sheet-banner warn" role="status">{warning}</div> : null}
      <div class="mt-figures mt-figures-3">
        <Figure value={preview.terms_added} label={`terms to add in ${countNoun(preview.sets.length, "set")}`} />
        <Figure value={preview.shortcuts.length} label="shortcuts to add" />
        <Figure value={preview.clash_total + preview.invalid} label="skipped" />
      </div>
      {preview.sets.length > 0 ? (
        <section class="mt-box" aria-label="Vocabulary sets">
          <h4>Vocabulary sets</h4>
          {preview.sets.map((set) => (
            <div key={set.pack_name} class="mt-box-row">
              <strong>{set.local_name}</strong> <span>{countNoun(set.term_count, "term")}</span>
              {set.local_name !== set.pack_name ? <div class="mt-field-help">Named {set.pack_name} in the pack; you already have a set with that name.</div> : null}
              <div class="mt-field-help">{setSampleLine(set)}</div>
            </div>
          ))}
        </section>
      ) : null}
      {preview.shortcuts.length > 0 ? (
        <section class="mt-box" aria-label="Shortcuts">
          <h4>Shortcuts</h4>
          {preview.shortcuts.map((s) => (
            <div key={s.trigger} class="mt-box-row">
              <code>{s.trigger}</code>
              {spokenSuffix(s.spoken_name)}
              <div class="mt-field-help mt-one-line">{s.expansion_start}</div>
            </div>
          ))}
        </section>
      ) : null}
      {hasSkipped(preview) ? (
        <section class="mt-box" aria-label="Skipped">
          <h4>Skipped</h4>
          {preview.clashes.map((clash, i) => (
            <div key={i} class="mt-box-row">
              <strong>{clash.item}</strong> <span class="mt-field-help">{clash.reason}</span>
            </div>
          ))}
          {skippedTailLines(preview).map((line) => <div key={line} class="mt-field-help">{line}</div>)}
        </section>
      ) : null}
      {preview.sets.length > 0 ? (
        <div class="mt-settings-row">
          <div class="mt-settings-row-text">
            <strong>Switch the sets on now</strong>
            <div class="mt-settings-row-line">Terms in a set that is off are not used. You can switch sets on and off any time.</div>
          </div>
          <ToggleSwitch checked={switchOn} label="Switch the sets on now" onChange={onSwitch} />
        </div>
      ) : null}
      <p class="mt-field-help">Nothing you already have is changed. Remove this pack later to take out everything it added.</p>
    </>
  );
}

function ExportFormView({ form, vocab, onChange, onSubmit }: { form: ExportForm; vocab: VocabSetList; onChange: (form: ExportForm) => void; onSubmit: () => void }) {
  const allChosen = form.shortcuts.length > 0 && form.shortcuts.every((s) => form.chosen.has(s.id));
  return (
    <form id="mt-pack-form" class="mt-field" onSubmit={(e) => { e.preventDefault(); onSubmit(); }}>
      <label class="mt-field">
        Pack name
        <input type="text" maxLength={PACK_NAME_LIMIT} placeholder="e.g., Riverside Family Practice" value={form.name} onInput={(e) => onChange({ ...form, name: e.currentTarget.value })} />
      </label>
      <section class="mt-box" aria-label="Vocabulary sets">
        <h4>Vocabulary sets</h4>
        {vocab.sets.map((set) => (
          <label key={set.name} class="mt-check-row">
            <input type="checkbox" checked={form.sets.has(set.name)} onChange={() => onChange({ ...form, sets: toggled(form.sets, set.name) })} />
            <span>{set.name}</span> <span class="mt-field-help">{countNoun(set.term_count, "term")}</span>
          </label>
        ))}
        <label class="mt-check-row">
          <input type="checkbox" checked={form.includeUnsorted} onChange={() => onChange({ ...form, includeUnsorted: !form.includeUnsorted })} />
          <span>Your terms that are in no set</span> <span class="mt-field-help">They go into a set named after the pack.</span>
        </label>
      </section>
      <div class="mt-list-tools">
        <h4 class="mt-editor-heading">Shortcuts</h4>
        <button type="button" class="mt-small" disabled={form.shortcuts.length === 0} onClick={() => onChange({ ...form, chosen: allChosen ? new Set() : new Set(form.shortcuts.map((s) => s.id)) })}>
          {allChosen ? "Select none" : "Select all"}
        </button>
      </div>
      <section class="mt-box" aria-label="Shortcuts">
        {form.shortcuts.length === 0 ? <span class="mt-field-help">No shortcuts yet.</span> : null}
        {form.shortcuts.map((s) => (
          <label key={s.id} class="mt-check-row">
            <input type="checkbox" checked={form.chosen.has(s.id)} onChange={() => onChange({ ...form, chosen: toggled(form.chosen, s.id) })} />
            <span>
              <code>{s.trigger}</code>
              {spokenSuffix(s.spoken_name)}
              <div class="mt-field-help mt-one-line">{s.expansion.slice(0, 80)}</div>
            </span>
          </label>
        ))}
      </section>
      <p class="mt-field-help">The pack is a file you share yourself, for example by email or a shared drive. Shortcuts that insert the clipboard are not imported by others.</p>
    </form>
  );
}

function SelectedPackView({ pack }: { pack: PackSummary }) {
  return (
    <>
      <h3 class="mt-editor-heading">{pack.name}</h3>
      <EditionLine edition={pack.edition} date="" />
      <div class="mt-figures mt-figures-3">
        <Figure value={pack.term_count} label="terms" />
        <Figure value={pack.shortcut_count} label="shortcuts" />
        <Figure value={pack.sets.length} label="vocabulary sets" />
      </div>
      {pack.sets.length > 0 ? <p>Sets: {pack.sets.join(", ")}. Switch them on and off in the Personal Dictionary, in Settings or in {DESKTOP_WORDS.runsIn}.</p> : null}
      <p class="mt-field-help">
        Imported {packDate(pack.imported_at)}. Remove this pack takes out its terms (including ones you edited), its shortcuts and the sets it made. A set you added your own terms to stays.
      </p>
    </>
  );
}

function useDocumentsTab(messages: Messages, vocab: VocabSetList, changed: () => void, setScanningFlag: (on: boolean) => void): TabView {
  const [types, setTypes] = useState<readonly string[]>(DEFAULT_SCAN_TYPES);
  const [paths, setPaths] = useState<string[]>([]);
  const [scanning, setScanningState] = useState(false);
  const [progress, setProgress] = useState<DocTermsProgress | null>(null);
  const [result, setResult] = useState<DocScanResult | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [kind, setKind] = useState("all");
  const [chosenSet, setChosenSet] = useState("");
  const [newSetName, setNewSetName] = useState("");

  useEffect(() => {
    invoke<string[]>("document_scan_types").then(setTypes, () => undefined);
  }, []);
  useBackendEvent<DocTermsProgress>(DOC_TERMS_PROGRESS_EVENT, (payload) => {
    if (scanning) setProgress(payload);
  });
  const setScanning = (on: boolean) => {
    setScanningState(on);
    setScanningFlag(on);
  };

  const choose = async (folder: boolean) => {
    try {
      const chosen = await window.marrowtindle.dialog.open(
        folder ? { title: "Choose a folder of documents", directory: true } : { title: "Choose documents", multiple: true, filters: [{ name: "Documents", extensions: [...types] }] },
      );
      if (chosen === null) return;
      setPaths((current) => addPaths(current, Array.isArray(chosen) ? chosen : [chosen]));
      setResult(null);
    } catch (failure) {
      messages.fail(failure);
    }
  };

  const scan = async () => {
    setScanning(true);
    messages.clear();
    setResult(null);
    setProgress({ done: 0, total: 0, file: "", page: 0, pages: 0, ocr: false });
    try {
      const answer = await invoke<DocScanResult>("scan_documents", { paths });
      setResult(answer);
      setTicked(new Set());
      setKind("all");
      if (chosenSet === "" && vocab.sets.length > 0) setChosenSet(vocab.sets[0].name);
    } catch (failure) {
      messages.fail(failure);
    } finally {
      setScanning(false);
    }
  };

  const target = chosenSet === NEW_SET || chosenSet === "" ? newSetName.trim() : chosenSet;
  const { visible, hidden } = result ? visibleCandidates(result, target) : { visible: [] as DocTermCandidate[], hidden: 0 };
  const shown = kind === "all" ? visible : visible.filter((c) => c.kind === kind);
  const picked = visible.filter((c) => ticked.has(c.term));

  const addTerms = async () => {
    if (target === "") return messages.fail("Choose a vocabulary set or name a new one.");
    try {
      const counts = await invoke<TermMergeCounts>("add_document_terms", { set: target, terms: picked.map((c) => ({ term: c.term, kind: c.kind })) });
      messages.succeed(termsAddedSentence(target, counts));
      const added = new Set(picked.map((c) => c.term));
      setResult((current) => current && { ...current, candidates: current.candidates.map((c) => (added.has(c.term) ? { ...c, in_sets: [...c.in_sets, target] } : c)) });
      setTicked(new Set());
      setChosenSet(target);
      setNewSetName("");
      changed();
    } catch (failure) {
      messages.fail(failure);
    }
  };

  if (scanning) {
    const view = scanProgressView(progress ?? { done: 0, total: 0, file: "", page: 0, pages: 0, ocr: false });
    return {
      body: (
        <div class="mt-scan-progress" aria-live="polite">
          <strong>Reading on this device</strong>
          <span>{view.label}</span>
          <progress aria-label="Scan progress" max={100} value={view.percent ?? undefined} />
          <span class="mt-one-line">{view.file}</span>
          {view.page ? <span class="mt-field-help">{view.page}</span> : null}
        </div>
      ),
      hint: "Reading your files on this device.",
      footer: <button type="button" onClick={() => void invoke("cancel_document_scan").catch(messages.fail)}>Cancel</button>,
    };
  }

  if (result) {
    const skipped = skippedFilesLine(result.skipped);
    const setChoices = (
      <>
        <label class="mt-inline-switch">
          Add to set
          <select value={chosenSet === "" ? NEW_SET : chosenSet} onChange={(e) => setChosenSet(e.currentTarget.value)}>
            {vocab.sets.map((set) => <option key={set.name} value={set.name}>{set.name}{set.active ? "" : " (off)"}</option>)}
            <option value={NEW_SET}>New set...</option>
          </select>
        </label>
        {chosenSet === NEW_SET || chosenSet === "" ? (
          <input type="text" aria-label="New set name" placeholder="New set name" maxLength={SET_NAME_LIMIT} value={newSetName} onInput={(e) => setNewSetName(e.currentTarget.value)} />
        ) : null}
      </>
    );
    return {
      body: (
        <>
          <p>{scanResultLine(result, visible.length, hidden, target)}</p>
          <div class="mt-review-tools">
            <label>
              Show
              <select value={kind} onChange={(e) => setKind(e.currentTarget.value)}>
                <option value="all">All kinds</option>
                {CANDIDATE_KINDS.map((k) => <option key={k.value} value={k.value}>{k.plural}</option>)}
              </select>
            </label>
          </div>
          {skipped ? <p class="mt-field-help">{skipped}</p> : null}
          {shown.length === 0 ? (
            <div class="mt-empty-state"><strong>No new terms found</strong><span>Try other files, or a folder with more of your writing.</span></div>
          ) : (
            <ul class="mt-review-list" aria-label="Candidates">
              {shown.map((c) => (
                <li key={c.term} class="mt-review-row">
                  <input type="checkbox" aria-label={c.term} checked={ticked.has(c.term)} onChange={() => setTicked(toggled(ticked, c.term))} />
                  <span class="mt-review-term">
                    <strong>
                      {c.term}
                      {c.ocr ? <span class="mt-pill" title="Read by your computer's text recognition. Check the spelling before you add it.">from a scanned page</span> : null}
                    </strong>
                    {c.snippets.map((snippet, i) => {
                      const [before, match, after] = markedSnippet(snippet, c.term);
                      return <span key={i}>{before}<mark>{match}</mark>{after}</span>;
                    })}
                  </span>
                  <span class="mt-review-status">{candidateCountLine(c)}</span>
                </li>
              ))}
            </ul>
          )}
        </>
      ),
      hint: "",
      footer: (
        <>
          <button
            type="button"
            onClick={() => {
              setResult(null);
              setPaths([]);
              messages.dropInfo();
            }}
          >
            Start over
          </button>
          {setChoices}
          <button type="button" class="primary" disabled={picked.length === 0} onClick={() => void addTerms()}>
            {picked.length === 0 ? "Add terms" : `Add ${countNoun(picked.length, "term")}`}
          </button>
        </>
      ),
    };
  }

  const { shown: firstPaths, more } = shownPaths(paths);
  return {
    body: (
      <>
        <div class="mt-sheet-banner success">
          Your documents are read on this {DESKTOP_WORDS.computer} and never leave it. Marrowtindle keeps nothing from them: the text and the snippets below are forgotten when you close this window. Only the terms you tick are saved, in the set you choose. Scanned pages are read by your computer's built-in text recognition. Nothing leaves this device.
        </div>
        <h3 class="mt-editor-heading">Choose your own writing</h3>
        <p class="mt-field-help">{scanTypesLine(types)}</p>
        <div class="mt-list-tools">
          <button type="button" onClick={() => void choose(false)}>Choose files</button>
          <button type="button" onClick={() => void choose(true)}>Choose a folder</button>
        </div>
        {paths.length > 0 ? (
          <ul class="mt-review-list" aria-label="Chosen files">
            {firstPaths.map((path) => <li key={path} class="mt-one-line">{path}</li>)}
            {more ? <li>{more}</li> : null}
          </ul>
        ) : null}
        <p class="mt-field-help">
          Marrowtindle lists names, case names, acronyms and words that are not in its English word list, with how often each comes up and where. You tick the ones to add. Adding terms helps recognition and corrections for those words; nothing is added unless you tick it.
        </p>
      </>
    ),
    hint: "Nothing is uploaded or kept except the terms you add.",
    footer: (
      <>
        {paths.length > 0 ? <button type="button" onClick={() => setPaths([])}>Clear</button> : null}
        <button type="button" class="primary" disabled={paths.length === 0} onClick={() => void scan()}>Find terms</button>
      </>
    ),
  };
}
