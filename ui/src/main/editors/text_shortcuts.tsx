// The Text Shortcuts window: the user's shortcuts with their triggers, spoken names and
// expansions; checks as the user types, the reversed-fields hint, macros with a live preview,
// and import and export as JSON. Every change reloads the system-wide expander.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { ToggleSwitch } from "../../shared/components";
import { useDraftEscape } from "../../shared/draft_escape";
import { Glyph } from "../../shared/icons";
import { chooseTextFile, saveExportFile } from "../../shared/export_files";
import { countNoun, errorText, formatCount } from "../../shared/format";
import type { ExpanderSnippet, PageStore } from "../../shared/page_store";
import {
  cleanSpokenName,
  looksReversed,
  MACROS,
  offeredCategories,
  previewExpansion,
  readShortcutsFile,
  SHORTCUT_CATEGORIES,
  shortcutImportBanner,
  spokenNameMessage,
  spokenNameNormalForm,
  spokenNameSuggestion,
  triggerMessage,
  type SnippetImportResult,
} from "../../shared/shortcut_logic";
import { utcDateStamp } from "../../shared/voice_command_steps";
import { EditorSheet } from "./editor_sheet";

export interface TextShortcutsProps {
  store: PageStore;
  onClose: () => void;
}

interface Snippet extends ExpanderSnippet {
  expansion: string;
  category: string;
  case_sensitive: boolean;
  enabled: boolean;
  spoken_name?: string;
}

interface ShortcutForm {
  original: Snippet | null;
  trigger: string;
  expansion: string;
  category: string;
  caseSensitive: boolean;
  enabled: boolean;
  spokenName: string;
}

const EMPTY_FORM: ShortcutForm = { original: null, trigger: "", expansion: "", category: "general", caseSensitive: true, enabled: true, spokenName: "" };
const categoryLabel = (value: string) => SHORTCUT_CATEGORIES.find((c) => c.value === value)?.label ?? value;
const refreshExpander = () => void invoke("refresh_global_expander").catch(() => undefined);

// Checks of the typed fields; an unchanged old value is not checked, so old shortcuts still save.
function fieldMessages(form: ShortcutForm) {
  const oldTrigger = form.original?.trigger.trim();
  const oldName = (form.original?.spoken_name ?? "").trim();
  const trigger = oldTrigger !== undefined && form.trigger.trim() === oldTrigger ? null : triggerMessage(form.trigger);
  const spoken = form.original && form.spokenName.trim() === oldName ? null : spokenNameMessage(form.spokenName);
  return { trigger, spoken };
}

// True when the form holds typing that is not saved: a new shortcut with any field filled, or an
// existing one whose fields differ from the stored shortcut.
export function formChanged(form: ShortcutForm): boolean {
  const base = form.original
    ? { trigger: form.original.trigger, expansion: form.original.expansion, category: form.original.category, caseSensitive: form.original.case_sensitive, enabled: form.original.enabled, spokenName: form.original.spoken_name ?? "" }
    : EMPTY_FORM;
  return (
    form.trigger !== base.trigger ||
    form.expansion !== base.expansion ||
    form.category !== base.category ||
    form.caseSensitive !== base.caseSensitive ||
    form.enabled !== base.enabled ||
    form.spokenName !== base.spokenName
  );
}

export function TextShortcuts({ store, onClose }: TextShortcutsProps) {
  const snippets = useSubscribed(store, (state) => state.expander) as Snippet[];
  const expansionOn = useSubscribed(store, (state) => state.settings.snippetExpansion !== false);
  const [loading, setLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [filter, setFilter] = useState("all");
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<ShortcutForm | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const triggerField = useRef<HTMLInputElement>(null);

  const load = () =>
    invoke<Snippet[]>("get_expander_snippets").then(
      (list) => {
        store.setExpander(list);
        setListError(null);
      },
      (failure) => setListError(`Failed to load shortcuts: ${errorText(failure)}`),
    );
  useEffect(() => {
    void load().finally(() => setLoading(false));
  }, []);

  const offered = offeredCategories(snippets.map((s) => s.category));
  const activeFilter = offered.includes(filter) ? filter : "all";
  const needle = search.trim().toLowerCase();
  const shown = snippets.filter(
    (s) =>
      (activeFilter === "all" || s.category === activeFilter) &&
      (needle === "" || [s.trigger, s.expansion, s.spoken_name ?? ""].some((text) => text.toLowerCase().includes(needle))),
  );

  // A form with unsaved typing is kept: the user saves or cancels it before starting another.
  const keepDraft = () => {
    if (!form || !formChanged(form)) return false;
    setFormError(form.original ? "Save or cancel your changes to this shortcut first" : "Add or cancel this shortcut first");
    queueMicrotask(() => triggerField.current?.focus());
    return true;
  };
  const startNew = () => {
    if (keepDraft()) return;
    setFormError(null);
    setForm({ ...EMPTY_FORM });
    queueMicrotask(() => triggerField.current?.focus());
  };
  const select = (s: Snippet) => {
    if (form?.original?.id !== s.id && keepDraft()) return;
    setFormError(null);
    setForm({ original: s, trigger: s.trigger, expansion: s.expansion, category: s.category, caseSensitive: s.case_sensitive, enabled: s.enabled, spokenName: s.spoken_name ?? "" });
  };

  const save = async () => {
    if (!form) return;
    const trigger = form.trigger.trim();
    if (trigger === "") return setFormError("Trigger is required");
    if (form.expansion.trim() === "") return setFormError("Expansion text is required");
    const messages = fieldMessages(form);
    if (messages.trigger || messages.spoken) return setFormError(messages.trigger ?? messages.spoken);
    const spokenName = cleanSpokenName(form.spokenName);
    if (form.spokenName.trim() !== "" && spokenName === "") return setFormError("Use words for the spoken name, for example normal exam");
    if (spokenName !== "") {
      const normal = spokenNameNormalForm(spokenName);
      const clash = snippets.find((s) => s.id !== form.original?.id && s.spoken_name && spokenNameNormalForm(s.spoken_name) === normal);
      if (clash) return setFormError(`The spoken name "${spokenName}" is already used by ${clash.trigger}`);
    }
    const fields = { trigger, expansion: form.expansion, category: form.category, caseSensitive: form.caseSensitive, spokenName };
    try {
      if (form.original) {
        await invoke("update_expander_snippet", { id: form.original.id, ...fields, enabled: form.enabled });
        store.updateExpanderSnippet({ ...form.original, trigger, expansion: form.expansion, category: form.category, case_sensitive: form.caseSensitive, enabled: form.enabled, spoken_name: spokenName });
      } else {
        store.addExpanderSnippet(await invoke<Snippet>("add_expander_snippet", fields));
      }
      refreshExpander();
      setForm(null);
    } catch (failure) {
      setFormError(`Failed to save: ${errorText(failure)}`);
    }
  };

  const remove = async (id: string) => {
    try {
      await invoke("delete_expander_snippet", { id });
      store.removeExpanderSnippet(id);
      refreshExpander();
      if (form?.original?.id === id) setForm(null);
    } catch (failure) {
      setListError(`Failed to delete: ${errorText(failure)}`);
    }
  };

  const exportAll = async () => {
    try {
      await saveExportFile(`marrowtindle_shortcuts_${utcDateStamp()}.json`, { name: "JSON", extensions: ["json"] }, JSON.stringify(store.getState().expander, null, 2));
    } catch (failure) {
      setListError(`Export failed: ${errorText(failure)}. Save to your Desktop, Downloads or Documents folder.`);
    }
  };

  const importFile = async () => {
    try {
      const text = await chooseTextFile(".json");
      if (text === null) return;
      const { entries, dropped } = readShortcutsFile(text);
      const result = await invoke<SnippetImportResult>("import_expander_snippets", { snippets: entries });
      await load();
      refreshExpander();
      setBanner(shortcutImportBanner(result, dropped));
    } catch (failure) {
      setListError(`Failed to import: ${errorText(failure)}`);
    }
  };

  const messages = form ? fieldMessages(form) : { trigger: null, spoken: null };
  const footer = form ? (
    <>
      {form.original ? <button type="button" onClick={() => void remove(form.original!.id)}>Delete</button> : null}
      <button type="button" onClick={() => setForm(null)}>Cancel</button>
      <button type="submit" form="mt-shortcut-form" class="primary" disabled={messages.trigger !== null || messages.spoken !== null}>
        {form.original ? "Save Changes" : "Add Shortcut"}
      </button>
    </>
  ) : (
    <button type="button" class="primary" onClick={onClose}>Done</button>
  );

  return (
    <EditorSheet
      title="Text Shortcuts"
      help="text-shortcuts"
      description={'Type a trigger, or say "insert" and its spoken name'}
      width={680}
      height={520}
      onClose={onClose}
      hint={form ? null : "Use macros like %date% and %time% for dynamic content."}
      footer={footer}
      headerAction={<button type="button" class="primary mt-small" onClick={startNew}>New shortcut</button>}
      className="mt-shortcuts"
    >
      <div class="mt-two-panes">
        <div class="mt-pane-list">
          <div class="mt-list-tools">
            <input type="search" aria-label="Search shortcuts" placeholder="Search shortcuts..." value={search} onInput={(e) => setSearch(e.currentTarget.value)} />
            <select aria-label="Filter" value={activeFilter} onChange={(e) => setFilter(e.currentTarget.value)}>
              <option value="all">All Categories</option>
              {offered.map((value) => <option key={value} value={value}>{categoryLabel(value)}</option>)}
            </select>
            <button type="button" title="Import shortcuts (.json)" aria-label="Import shortcuts (.json)" onClick={() => void importFile()}>↓</button>
            <button type="button" title="Export shortcuts (.json)" aria-label="Export shortcuts (.json)" onClick={() => void exportAll()}>↑</button>
          </div>
          {banner ? (
            <div class="mt-sheet-banner success" role="status">
              <span>{banner}</span>
              <button type="button" aria-label="Dismiss" onClick={() => setBanner(null)}>×</button>
            </div>
          ) : null}
          {listError && shown.length > 0 ? <div class="mt-sheet-banner error" role="alert">{listError}</div> : null}
          {shown.length === 0 ? (
            loading ? <div class="mt-empty-state">Loading...</div>
            : listError ? <div class="mt-empty-state" role="alert"><Glyph name="warn" /> {listError}</div>
            : needle !== "" ? <div class="mt-empty-state"><strong>No matching shortcuts</strong><span>Try a different search.</span></div>
            : <div class="mt-empty-state"><strong>No shortcuts yet</strong><span>Add triggers that expand to full text</span></div>
          ) : (
            <ul class="mt-review-list" aria-label="Shortcuts">
              {shown.map((s) => (
                <li key={s.id}>
                  <button type="button" class={`mt-term-row${s.enabled ? "" : " dim"}${form?.original?.id === s.id ? " on" : ""}`} onClick={() => select(s)}>
                    <span class="mt-review-term">
                      <code>{s.trigger}</code>
                      {s.spoken_name ? <span class="mt-spoken-name" title={`Say "insert ${s.spoken_name}" while dictating`}><Glyph name="mic" size={12} /> insert {s.spoken_name}</span> : null}
                      <span class="mt-one-line">{s.expansion.replace(/[\r\n]+/g, " ")}</span>
                    </span>
                    <span class="mt-review-status">{s.enabled ? categoryLabel(s.category) : "Off"}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div class="mt-count-line">
            <button type="button" title="Add shortcut" aria-label="Add shortcut" onClick={startNew}>+</button>
            <button type="button" title="Remove selected shortcut" aria-label="Remove selected shortcut" disabled={!form?.original} onClick={() => form?.original && void remove(form.original.id)}>−</button>
            <span>{countNoun(shown.length, "shortcut")}, {formatCount(shown.filter((s) => s.enabled).length)} enabled</span>
          </div>
        </div>
        <div class="mt-pane-detail">
          {form ? (
            <ShortcutFormView onCancel={() => setForm(null)} form={form} error={formError} messages={messages} offered={offered} expansionOn={expansionOn} triggerField={triggerField} onChange={setForm} onSubmit={() => void save()} />
          ) : (
            <div class="mt-empty-state">
              <strong>Select a shortcut to edit</strong>
              <span>or click New shortcut to create a new one</span>
              <button type="button" class="primary" onClick={startNew}>New shortcut</button>
            </div>
          )}
        </div>
      </div>
    </EditorSheet>
  );
}

function ShortcutFormView(props: {
  form: ShortcutForm;
  error: string | null;
  messages: { trigger: string | null; spoken: string | null };
  offered: readonly string[];
  expansionOn: boolean;
  triggerField: { current: HTMLInputElement | null };
  onChange: (form: ShortcutForm) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  const { form, error, messages, offered, expansionOn, triggerField, onChange, onSubmit } = props;
  const draft = useDraftEscape(formChanged(form), props.onCancel, { onlyWhenChanged: true });
  const categories = form.original && !offered.includes(form.original.category) ? [...offered, form.original.category] : offered;
  const reversed = looksReversed(form.trigger, form.spokenName);
  const suggestion = messages.spoken && !reversed ? spokenNameSuggestion(form.spokenName) : null;
  const cleaned = cleanSpokenName(form.spokenName);
  return (
    <form {...draft.formProps} id="mt-shortcut-form" class="mt-field" onSubmit={(e) => { e.preventDefault(); onSubmit(); }}>
      <h3 class="mt-editor-heading">{form.original ? "Edit Shortcut" : "Add New Shortcut"}</h3>
      {error ? <div class="mt-sheet-banner error" role="alert">{error}</div> : null}
      <div class="mt-list-tools mt-field-pair">
        <label class="mt-field">
          Trigger *
          <input ref={triggerField} type="text" class="mt-mono" placeholder="e.g., /sig, /soap, /ty" value={form.trigger} onInput={(e) => onChange({ ...form, trigger: e.currentTarget.value })} />
        </label>
        <label class="mt-field">
          Category
          <select value={form.category} onChange={(e) => onChange({ ...form, category: e.currentTarget.value })}>
            {categories.map((value) => <option key={value} value={value}>{categoryLabel(value)}</option>)}
          </select>
        </label>
      </div>
      <span class={messages.trigger ? "mt-field-error" : "mt-field-help"}>{messages.trigger ?? "The abbreviation that triggers expansion"}</span>
      {reversed ? (
        <div class="mt-sheet-banner warn" role="status">
          <span>These look reversed. Swap them?</span>
          <button type="button" onClick={() => onChange({ ...form, trigger: form.spokenName.trim(), spokenName: form.trigger.trim() })}>Swap</button>
        </div>
      ) : null}
      <label class="mt-field">
        Spoken name
        <input type="text" placeholder="e.g., normal exam" value={form.spokenName} onInput={(e) => onChange({ ...form, spokenName: e.currentTarget.value })} />
      </label>
      {messages.spoken ? (
        <span class="mt-field-error">
          {messages.spoken}
          {suggestion ? <button type="button" onClick={() => onChange({ ...form, spokenName: suggestion })}>Use "{suggestion}"</button> : null}
        </span>
      ) : (
        <span class="mt-field-help">
          <Glyph name="mic" size={12} /> Say <strong>"insert {cleaned === "" ? "<name>" : cleaned}"</strong> while dictating to add this text.
          {expansionOn ? null : " Turn on Text shortcut expansion in Settings first."}
        </span>
      )}
      <label class="mt-field">
        Expansion *
        <textarea rows={4} placeholder="The full text to expand to..." value={form.expansion} onInput={(e) => onChange({ ...form, expansion: e.currentTarget.value })} />
      </label>
      <span>Available macros</span>
      <div class="mt-list-tools mt-macros">
        {MACROS.map((macro) => (
          <button type="button" key={macro.text} class="mt-chip" title={macro.tooltip} onClick={() => onChange({ ...form, expansion: form.expansion + macro.text })}>
            {macro.text}
          </button>
        ))}
      </div>
      {form.expansion.includes("%") ? (
        <div class="mt-preview" aria-label="Preview">
          <span>Preview</span>
          <div>{previewExpansion(form.expansion, new Date())}</div>
        </div>
      ) : null}
      <div class="mt-settings-row">
        <div class="mt-settings-row-text"><strong>Case sensitive</strong><div class="mt-settings-row-line">Match trigger exactly as typed</div></div>
        <ToggleSwitch checked={form.caseSensitive} label="Case sensitive" onChange={(on) => onChange({ ...form, caseSensitive: on })} />
      </div>
      {form.original ? (
        <div class="mt-settings-row">
          <div class="mt-settings-row-text"><strong>Enabled</strong><div class="mt-settings-row-line">Turn off to keep it but skip it during expansion</div></div>
          <ToggleSwitch checked={form.enabled} label="Enabled" onChange={(on) => onChange({ ...form, enabled: on })} />
        </div>
      ) : null}
      {draft.prompt}
    </form>
  );
}
