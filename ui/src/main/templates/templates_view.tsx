// The Templates view: the edition's templates and the custom ones, the form that adds one, and
// the panel that records a template section by section and assembles the document.

import { useDraftEscape } from "../../shared/draft_escape";
import type { Ref } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useBackendEvent } from "../../shared/backend_hooks";
import { HelpButton } from "../../shared/components";
import { countNoun, countWords, errorText } from "../../shared/format";
import { TOAST_SHORT_MS, type ShellState } from "../shell_state";
import type { ViewProps } from "../slots";
import { copyPrivately } from "../window_take";
import {
  assembleDocument,
  canSaveTemplate,
  deleteCustomTemplate,
  KEPT_RECORDING_MARK,
  newCustomTemplate,
  offeredTemplates,
  readCustomTemplates,
  saveCustomTemplate,
  sectionFailureText,
  type DictationTemplate,
  type TemplateForm,
} from "./template_table";

interface SectionState {
  text: string;
  isRecording: boolean;
  isProcessing: boolean;
  error: string | null;
}

const IDLE: SectionState = { text: "", isRecording: false, isProcessing: false, error: null };
const SCRATCH_NOTE = '"Scratch that" works with the dictation shortcut. Nothing was changed here.';
const VOICE_COMMAND_NOTE = "Voice commands run with the dictation shortcut. Nothing was changed here.";
const REBUILT_NOTE = "A section changed while you were editing, so the document was rebuilt from the sections.";

export function TemplatesView({ shell }: ViewProps) {
  const [custom, setCustom] = useState(() => readCustomTemplates(shell.storage));
  const [open, setOpen] = useState<DictationTemplate | null>(null);
  const [form, setForm] = useState<TemplateForm | null>(null);
  const templates = offeredTemplates(custom);
  const reload = () => setCustom(readCustomTemplates(shell.storage));

  // The panel replaces the card that opened it: focus goes to the panel's Back button, and back to
  // that card after, never to the page.
  const openedFrom = useRef<string | null>(null);
  const view = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const from = openedFrom.current;
    if (open) view.current?.querySelector<HTMLElement>("button")?.focus();
    else if (from) view.current?.querySelector<HTMLElement>(`[data-template="${CSS.escape(from)}"]`)?.focus();
  }, [open]);
  const openTemplate = (template: DictationTemplate) => {
    openedFrom.current = template.id;
    setOpen(template);
  };

  if (open) return <TemplatePanel template={open} shell={shell} onBack={() => setOpen(null)} viewRef={view} />;
  return (
    <section ref={view} class="tp" aria-label="Templates">
      <header class="tp-head">
        <h2>Dictation Templates</h2>
        <HelpButton topic="templates" label="Templates" />
        <button type="button" class="mt-button" onClick={() => setForm({ name: "", description: "", sections: [{ label: "", prompt: "" }] })}>
          New template
        </button>
      </header>
      <p class="mt-muted">Structured prompts that walk you through a document section by section. Tap one to start.</p>
      {form ? (
        <NewTemplateForm
          form={form}
          onChange={setForm}
          onCancel={() => setForm(null)}
          onSave={() => {
            saveCustomTemplate(shell.storage, newCustomTemplate(form, Date.now()));
            setForm(null);
            reload();
          }}
        />
      ) : null}
      {templates.length === 0 ? (
        <div class="tp-empty">
          <strong>No templates for this edition</strong>
          <span>Check back after an update, or keep using free-form recording.</span>
        </div>
      ) : (
        <div class="tp-cards">
          {templates.map((template) => (
            <div key={template.id} class="tp-card">
              <button type="button" class="tp-card-open" data-template={template.id} onClick={() => openTemplate(template)}>
                <strong>
                  {template.name}
                  {template.custom ? <span class="mt-badge green">Custom</span> : null}
                </strong>
                <span class="mt-muted">{template.description}</span>
                <span class="tp-marks" aria-hidden="true">
                  {template.sections.map((section) => (
                    <span key={section.id} class={`tp-mark${section.required ? " required" : ""}`} />
                  ))}
                </span>
                <span class="mt-muted">{template.sections.length} sections</span>
              </button>
              {template.custom ? (
                <button
                  type="button"
                  class="mt-button tp-delete"
                  title="Delete custom template"
                  aria-label="Delete custom template"
                  onClick={() => {
                    deleteCustomTemplate(shell.storage, template.id);
                    reload();
                  }}
                >
                  ×
                </button>
              ) : null}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function NewTemplateForm(props: { form: TemplateForm; onChange: (form: TemplateForm) => void; onCancel: () => void; onSave: () => void }) {
  const { form, onChange } = props;
  const setSection = (i: number, patch: Partial<TemplateForm["sections"][number]>) =>
    onChange({ ...form, sections: form.sections.map((s, j) => (j === i ? { ...s, ...patch } : s)) });
  const value = (event: Event) => (event.target as HTMLInputElement).value;
  const opened = useRef(JSON.stringify(form));
  const draft = useDraftEscape(JSON.stringify(form) !== opened.current, props.onCancel);
  // The form starts in its name.
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);
  return (
    <div {...draft.formProps} class="mt-app-mode-form tp-form">
      <input ref={nameField} class="mt-input" aria-label="Template name" placeholder="Template name (e.g. Discovery Request)" value={form.name} onInput={(e) => onChange({ ...form, name: value(e) })} />
      <input class="mt-input" aria-label="Description" placeholder="Short description (optional)" value={form.description} onInput={(e) => onChange({ ...form, description: value(e) })} />
      <span class="mt-muted">Sections</span>
      {form.sections.map((section, i) => (
        <div key={i} class="tp-form-row">
          <input class="mt-input" placeholder={`Section ${i + 1} label`} aria-label={`Section ${i + 1} label`} value={section.label} onInput={(e) => setSection(i, { label: value(e) })} />
          <input class="mt-input" placeholder="Prompt (optional)" aria-label={`Section ${i + 1} prompt`} value={section.prompt} onInput={(e) => setSection(i, { prompt: value(e) })} />
          {form.sections.length > 1 ? (
            <button type="button" class="mt-button" title="Remove section" aria-label="Remove section" onClick={() => onChange({ ...form, sections: form.sections.filter((_, j) => j !== i) })}>
              ×
            </button>
          ) : null}
        </div>
      ))}
      <div class="mt-settings-row-controls">
        <button type="button" class="mt-button" onClick={() => onChange({ ...form, sections: [...form.sections, { label: "", prompt: "" }] })}>
          + Add section
        </button>
        <button type="button" class="mt-button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" class="mt-button primary" disabled={!canSaveTemplate(form)} onClick={props.onSave}>
          Save template
        </button>
      </div>
      {draft.prompt}
    </div>
  );
}

interface StopAnswer {
  text?: string;
  scratch_command?: unknown;
  voice_command?: unknown;
}

function TemplatePanel({ template, shell, onBack, viewRef }: { template: DictationTemplate; shell: ShellState; onBack: () => void; viewRef: Ref<HTMLElement> }) {
  const [sections, setSections] = useState<Record<string, SectionState>>(() => Object.fromEntries(template.sections.map((s) => [s.id, IDLE])));
  const [starting, setStarting] = useState(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [assembled, setAssembled] = useState(false);
  const [edit, setEdit] = useState<{ base: string; text: string } | null>(null);
  const [editing, setEditing] = useState<{ base: string; draft: string } | null>(null);
  const [copied, setCopied] = useState(false);
  const [paused, setPaused] = useState(false);
  const [resumeFailed, setResumeFailed] = useState<string | null>(null);
  const current = useRef(sections);
  current.current = sections;

  const recordingId = template.sections.find((s) => sections[s.id].isRecording)?.id ?? null;
  const processing = template.sections.some((s) => sections[s.id].isProcessing);
  const busy = starting || recordingId !== null || processing;
  const patch = (id: string, next: Partial<SectionState>) => setSections((all) => ({ ...all, [id]: { ...all[id], ...next } }));
  const settings = () => shell.store.getState().settings;

  const stop = async (id: string) => {
    patch(id, { isRecording: false, isProcessing: true });
    setPaused(false);
    setResumeFailed(null);
    const s = settings();
    try {
      const answer = await invoke<StopAnswer>("stop_recording_and_transcribe", {
        removeFillers: s.removeFillers,
        autoPunctuate: s.autoPunctuate,
        snippetExpansion: s.snippetExpansion,
        speakerDiarization: false,
        autoSave: s.autoSave,
      });
      if (answer?.scratch_command) patch(id, { isProcessing: false, error: SCRATCH_NOTE });
      else if (answer?.voice_command) patch(id, { isProcessing: false, error: VOICE_COMMAND_NOTE });
      else patch(id, { isProcessing: false, text: String(answer?.text ?? ""), error: null });
    } catch (failure) {
      patch(id, { isProcessing: false, error: sectionFailureText(errorText(failure)) });
    }
  };

  const record = async (id: string) => {
    if (current.current[id].isRecording) return stop(id);
    setPanelError(null);
    setStarting(true);
    try {
      await invoke("start_recording", { autoPunctuate: settings().autoPunctuate });
      patch(id, { isRecording: true, error: null });
    } catch (failure) {
      console.error("[Templates] Could not start the section:", errorText(failure));
    } finally {
      setStarting(false);
    }
  };

  // The hot key stops the recording section; the busy flag keeps the window from leaving the view.
  useEffect(() => {
    shell.system.setToggleRoute(recordingId ? () => void stop(recordingId) : null);
  }, [recordingId]);
  useEffect(() => shell.setTemplateRecording(busy), [busy]);
  useEffect(
    () => () => {
      shell.system.setToggleRoute(null);
      shell.setTemplateRecording(false);
    },
    [],
  );
  useBackendEvent<boolean>("recording-pause-changed", (next) => recordingId && setPaused(next === true));
  useBackendEvent<string>("recording-resume-failed", (message) => recordingId && setResumeFailed(errorText(message)));
  useBackendEvent<string>("recording-force-stopped", (message) => {
    const error = sectionFailureText(errorText(message));
    setSections((all) => Object.fromEntries(Object.entries(all).map(([id, state]) => [id, state.isRecording ? { ...state, isRecording: false, error } : state])));
  });

  const texts = Object.fromEntries(template.sections.map((s) => [s.id, sections[s.id].text]));
  const built = assembleDocument(template, texts);
  const keptEdit = edit && edit.base === built ? edit.text : null;
  const document = keptEdit ?? built;
  const done = template.sections.filter((s) => sections[s.id].text !== "").length;
  const backTitle = recordingId ? "Stop the section recording first" : busy ? "Wait for the section to finish processing" : "Back to templates";

  return (
    <section ref={viewRef} class="tp" aria-label="Templates">
      <header class="tp-head">
        <button type="button" class="mt-button" title={backTitle} onClick={() => (busy ? shell.showToast(backTitle, TOAST_SHORT_MS) : onBack())}>
          ‹ Templates
        </button>
        <h2>{template.name}</h2>
        {assembled ? <span class="mt-muted">{`${done}/${template.sections.length} sections completed`}</span> : null}
      </header>
      {panelError ? (
        <p class="mt-error-text" role="alert">
          {panelError}
        </p>
      ) : null}
      <ol class="tp-sections">
        {template.sections.map((section, i) => {
          const state = sections[section.id];
          const otherBusy = busy && !state.isRecording;
          let line: preact.ComponentChildren = section.prompt || section.label;
          if (state.isRecording) {
            line = paused ? (
              <>
                {resumeFailed ? `${resumeFailed} ` : ""}Paused, tap to stop or{" "}
                <button type="button" class="mt-link" onClick={() => invoke("resume_recording").catch((e) => console.error("[Templates]", errorText(e)))}>
                  resume
                </button>
              </>
            ) : (
              "Recording, tap to stop"
            );
          } else if (state.isProcessing) line = "Transcribing...";
          return (
            <li key={section.id} class={`tp-section${state.isRecording ? " recording" : ""}`}>
              <span class="tp-number" aria-hidden="true">
                {state.text ? "✓" : i + 1}
              </span>
              <div class="tp-section-body">
                <strong>
                  {section.label}
                  {section.required ? " *" : ""}
                </strong>
                <span class="mt-muted">{line}</span>
                {state.text ? <p class="tp-text">{state.text}</p> : null}
                {state.error && !state.isRecording && !state.isProcessing ? (
                  <p class="mt-error-text" role="alert">
                    {state.error}{" "}
                    {!otherBusy ? (
                      <button type="button" class="mt-link" onClick={() => void record(section.id)}>
                        Retry
                      </button>
                    ) : null}{" "}
                    {state.error.includes(KEPT_RECORDING_MARK) ? (
                      <button type="button" class="mt-link" onClick={() => invoke("reveal_untranscribed_takes").catch(() => undefined)}>
                        Show recording
                      </button>
                    ) : null}
                  </p>
                ) : null}
              </div>
              <button
                type="button"
                class={`mt-button${state.isRecording ? " danger" : ""}`}
                aria-label={`${state.isRecording ? "Stop recording" : state.text ? "Re-record" : "Record"} ${section.label}`}
                title={state.isRecording ? "Stop recording" : state.text ? "Re-record" : "Record"}
                disabled={state.isProcessing || otherBusy}
                onClick={() => void record(section.id)}
              >
                {state.isRecording ? "Stop" : state.text ? "Re-record" : "Record"}
              </button>
            </li>
          );
        })}
      </ol>
      <footer class="tp-foot">
        <span class="tp-pips" aria-hidden="true">
          {template.sections.map((section) => (
            <span key={section.id} class={`tp-pip${sections[section.id].text ? " on" : ""}`} />
          ))}
        </span>
        <span class="mt-muted">Sections never use speaker labels</span>
        <button type="button" class="mt-button primary" disabled={done === 0 || recordingId !== null || processing} onClick={() => setAssembled(true)}>
          Assemble Document
        </button>
      </footer>
      {assembled ? (
        <div class="tp-document">
          {editing ? (
            <>
              <textarea class="mt-input" aria-label="Edit assembled document" value={editing.draft} onInput={(e) => setEditing({ ...editing, draft: (e.target as HTMLTextAreaElement).value })} />
              <div class="mt-settings-row-controls">
                <button
                  type="button"
                  class="mt-button primary"
                  onClick={() => {
                    if (editing.base === built) setEdit({ base: built, text: editing.draft });
                    else {
                      setEdit(null);
                      setPanelError(REBUILT_NOTE);
                    }
                    setEditing(null);
                  }}
                >
                  Save edits
                </button>
                <button type="button" class="mt-button" onClick={() => setEditing(null)}>
                  Cancel
                </button>
              </div>
            </>
          ) : (
            <pre class="tp-document-text">{document}</pre>
          )}
          <div class="mt-settings-row-controls">
            <span class="mt-muted">{countNoun(countWords(document), "word")}</span>
            {copied ? <span>Copied</span> : null}
            {!editing ? (
              <button type="button" class="mt-button" onClick={() => setEditing({ base: built, draft: document })}>
                Edit
              </button>
            ) : null}
            {keptEdit !== null && !editing ? (
              <button type="button" class="mt-button" onClick={() => setEdit(null)}>
                Revert to sections
              </button>
            ) : null}
            <button
              type="button"
              class="mt-button"
              disabled={editing !== null}
              onClick={async () => {
                if (await copyPrivately(document)) {
                  setCopied(true);
                  setTimeout(() => setCopied(false), 2000);
                }
              }}
            >
              Copy
            </button>
            <button
              type="button"
              class="mt-button"
              disabled={editing !== null}
              onClick={() => {
                setPanelError(null);
                invoke("paste_to_previous_app", { text: document }).catch((failure) => setPanelError(errorText(failure)));
              }}
            >
              Paste to App
            </button>
          </div>
        </div>
      ) : null}
    </section>
  );
}
