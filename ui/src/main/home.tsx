// Home: the orb, the status line, live words, the progress display, the result card with Copy,
// Paste to App and Edit & teach, and the newest dictations.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../shared/backend";
import { AppAvatar, KeyCaps } from "../shared/components";
import { DownloadCards, ProgressBar } from "../shared/download_cards";
import { useDraftEscape } from "../shared/draft_escape";
import type { DownloadList } from "../shared/downloads";
import { countNoun, countWords, errorText, formatClock, formatCount, hotkeyLabels, relativeTime, sourceLabel } from "../shared/format";
import { Glyph } from "../shared/icons";
import { useInterval } from "../shared/backend_hooks";
import { keptRecordingNotice, takeErrorText } from "../shared/take_helpers";
import { ENGINE_LOAD_ERROR } from "./boot";
import { Orb } from "./orb";
import type { ProgressTracker } from "./progress_tracker";
import { learnNoticeMs, learnNoticeText, learnTargets, type LearnNotice, type LearnTarget } from "./learn_notice";
import type { ShellState, TodayFigures, TranscriptionRecord } from "./shell_state";
import { hotkeyReachesOtherApps, useHotkeyRoads } from "./settings/hotkey_road";
import { copyPrivately } from "./window_take";

export interface LiveTake {
  level: number;
  liveText: string;
  paused: boolean;
  resumeFailedText: string | null;
  elapsedMs: number;
}

export interface HomeProps {
  shell: ShellState;
  live: LiveTake;
  tracker: ProgressTracker;
  downloads: DownloadList;
  onOrb: () => void;
  onRetryDownload: (kind: string) => void;
  onImportPicker: () => void;
  onCancelImport: () => void;
  editing: boolean;
  setEditing: (open: boolean) => void;
}

export function savedTimeText(minutes: number): string {
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}m`;
}

function Header({ figures, ready, failed, onStats }: { figures: TodayFigures | null; ready: boolean; failed: boolean; onStats: () => void }) {
  return (
    <div class="home-header">
      {ready ? (
        <button type="button" class="home-figures" title="View detailed stats" onClick={onStats}>
          <span>
            <b>{formatCount(figures?.words ?? 0)}</b> {(figures?.words ?? 0) === 1 ? "word" : "words"} today
          </span>
          <span>
            <b>{formatCount(figures?.takes ?? 0)}</b> {(figures?.takes ?? 0) === 1 ? "dictation" : "dictations"}
          </span>
          <span title="Estimated against typing at 40 words per minute">
            <b>~{savedTimeText(figures?.savedMin ?? 0)}</b> est. saved vs typing
          </span>
        </button>
      ) : (
        <span />
      )}
      <span class="home-engine" aria-live="polite">
        {ready ? "Local speech engine ready" : failed ? "" : "Loading local speech engine"}
      </span>
    </div>
  );
}

export function Home(props: HomeProps) {
  const { shell, live, tracker } = props;
  const { systemState } = shell;
  const [, redraw] = useState(0);
  const [copied, setCopied] = useState(false);
  const [draft, setDraft] = useState("");
  const [snapshot, setSnapshot] = useState<{ id: string | null; original: string } | null>(null);
  const [learnNotice, setLearnNotice] = useState<LearnNotice | null>(null);
  useInterval(() => redraw((n) => n + 1), shell.processing ? 250 : null);

  const hotkeyRecording = systemState.isSystemRecording && !shell.windowRecording;
  const recording = shell.windowRecording || systemState.isSystemRecording;
  const view = tracker.view();
  const hasResult = shell.transcript !== "" && shell.engineReady && !recording;
  const idleLayout = shell.engineReady && !shell.windowRecording && !shell.processing && shell.transcript === "";
  const settings = shell.store.getState().settings;
  const keys = hotkeyLabels(settings.hotkey);
  const fromAnyApp = hotkeyReachesOtherApps(useHotkeyRoads());
  const engineFailed = shell.errorText === ENGINE_LOAD_ERROR && !shell.engineReady;

  const orbState = recording ? "recording" : shell.processing ? "processing" : hasResult ? "result" : shell.errorText ? "error" : "idle";
  const orbSize = recording || shell.processing ? 136 : hasResult || shell.compact ? 96 : 128;
  const orbTitle = hotkeyRecording
    ? "Recording from the hotkey, press it again to stop"
    : recording
      ? "Recording, tap to stop"
      : shell.processing
        ? "Transcribing"
        : "Tap to record";
  // The spoken name holds the orb's visible word, so that "click Speak" finds it.
  const orbName = recording || hotkeyRecording ? orbTitle : shell.processing ? (view.determinate ? `Transcribing, ${view.percent}%` : orbTitle) : "Speak, tap to record";

  const copy = async () => {
    if (await copyPrivately(shell.transcript)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    }
  };
  const pasteToApp = async () => {
    try {
      await invoke("paste_to_previous_app", { text: shell.transcript });
    } catch (error) {
      shell.set({ errorText: takeErrorText(errorText(error), "Paste failed. Please try again.") });
    }
  };
  const cancelEdit = () => {
    setSnapshot(null);
    props.setEditing(false);
  };
  // Edit & teach starts in its text: the button pressed to open it is gone.
  const editField = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (props.editing) editField.current?.focus();
  }, [props.editing]);
  const editDraft = useDraftEscape(props.editing && draft !== (snapshot?.original ?? shell.transcript), cancelEdit);
  const openEdit = () => {
    setSnapshot({ id: shell.transcriptId, original: shell.transcript });
    setDraft(shell.transcript);
    props.setEditing(true);
  };
  const applyEdit = async () => {
    const taken = snapshot ?? { id: shell.transcriptId, original: shell.transcript };
    setSnapshot(null);
    const changed = draft !== taken.original;
    let targets: LearnTarget[] = [];
    if (changed) {
      targets = await invoke("learn_from_edit", { original: taken.original, edited: draft }).then(learnTargets, () => []);
    }
    let saveFailed = false;
    if (taken.id && changed) {
      // Saved by id for any record, as the Library saves edits.
      saveFailed = !(await invoke("update_transcription_text", { id: taken.id, text: draft }).then(
        (answer) => answer !== false,
        () => false,
      ));
      shell.refreshAfterTake();
    }
    if (shell.transcript === taken.original) shell.set({ transcript: draft });
    props.setEditing(false);
    const notice = { targets, saveFailed };
    setLearnNotice(notice);
    setTimeout(() => setLearnNotice(null), learnNoticeMs(notice));
  };

  const errorLine = shell.errorText ? (
    <div class="home-error" role="alert">
      <Glyph name="warn" />
      <span>{shell.errorText}</span>
      {engineFailed ? (
        <button type="button" class="mt-button" onClick={shell.retryBoot}>
          Retry
        </button>
      ) : null}
      {keptRecordingNotice(shell.errorText) ? (
        <button type="button" class="mt-button" onClick={() => invoke("reveal_untranscribed_takes").catch(() => undefined)}>
          Show recording
        </button>
      ) : null}
    </div>
  ) : null;

  const pauseButton = (
    <button
      type="button"
      class="mt-button"
      onClick={() => invoke(live.paused ? "resume_recording" : "pause_recording").catch((e) => console.error("[Home]", errorText(e)))}
    >
      {live.paused ? "Resume" : "Pause"}
    </button>
  );

  let statusLine;
  if (errorLine) statusLine = errorLine;
  else if (shell.windowRecording) {
    statusLine = (
      <div class="home-status">
        <span class="home-timer">{formatClock(live.elapsedMs / 1000)}</span>
        <span>
          {live.resumeFailedText ??
            (live.paused ? "Paused, tap the orb or press Space to stop" : "Recording, tap the orb or press Space to stop")}
        </span>
        {pauseButton}
      </div>
    );
  } else if (systemState.isSystemRecording) {
    statusLine = (
      <div class="home-status">
        <span class="home-timer">{formatClock(live.elapsedMs / 1000)}</span>
        {live.resumeFailedText ? <span>{live.resumeFailedText}</span> : null}
        <span>{live.paused ? "Paused, press" : "Recording from any app, press"}</span>
        <KeyCaps labels={keys} />
        <span>to stop</span>
        {pauseButton}
      </div>
    );
  } else if (shell.processing) {
    statusLine = (
      <div class="home-status home-processing">
        <div class="home-processing-line">
          <span class="home-status-text">{tracker.statusText}</span>
          <span>{view.determinate ? `${view.percent}%` : "Active"}</span>
        </div>
        <ProgressBar percent={view.determinate ? view.percent : null} />
        <div class="home-processing-line">
          <span>{formatClock(tracker.elapsedProcessingMs() / 1000)} elapsed</span>
          <span>{view.label}</span>
          {shell.importing ? (
            <button type="button" class="mt-button" disabled={shell.cancellingImport} onClick={props.onCancelImport}>
              Cancel
            </button>
          ) : null}
        </div>
      </div>
    );
  } else if (shell.engineReady && !fromAnyApp) {
    statusLine = <div class="home-status">{hasResult ? "Press to record again" : "Press to record here"}</div>;
  } else if (shell.engineReady) {
    statusLine = (
      <div class="home-status">
        <span>{hasResult ? "Press to record again, or use" : "Press to record here, or use"}</span>
        <KeyCaps labels={keys} />
        <span>from any app</span>
      </div>
    );
  } else {
    statusLine = <div class="home-status">Loading local speech engine...</div>;
  }

  const segments = shell.speakerSegments ?? [];
  const words = countWords(shell.transcript);
  return (
    <section class={`home${hasResult ? " home-result-layout" : ""}`}>
      <Header figures={shell.todayFigures} ready={shell.engineReady} failed={!!shell.errorText} onStats={shell.openStats} />
      <Orb
        state={orbState}
        size={orbSize}
        level={live.level}
        progress={shell.processing && view.determinate ? view.value : null}
        disabled={!shell.engineReady || shell.processing || hotkeyRecording}
        onClick={props.onOrb}
        title={orbTitle}
        name={orbName}
        tour="record-button"
      >
        {recording ? (
          <span class="mt-orb-stop" aria-hidden="true" />
        ) : shell.processing ? (
          view.determinate ? (
            <span class="mt-orb-label">{view.percent}%</span>
          ) : (
            <span class="mt-spinner" aria-hidden="true" />
          )
        ) : (
          <span class="mt-orb-label">SPEAK</span>
        )}
      </Orb>
      {statusLine}
      <DownloadCards downloads={props.downloads} onRetry={props.onRetryDownload} compact={shell.compact} />
      {recording && live.liveText ? <p class="home-live" aria-live="polite">{live.liveText}</p> : null}
      {idleLayout ? (
        <div class="home-idle">
          <button type="button" class="mt-button" data-tour="file-import" onClick={props.onImportPicker}>
            <Glyph name="file" /> Import audio file
          </button>
          <span class="mt-muted">or drop an audio file anywhere · m4a, mp3, wav, flac</span>
          <RecentDictations records={shell.recentDictations} shell={shell} />
        </div>
      ) : null}
      {hasResult ? (
        <div class="home-result-card">
          {props.editing ? (
            <div {...editDraft.formProps} class="home-edit">
              <label>
                <span>Edit transcript</span>
                <textarea ref={editField} value={draft} onInput={(e) => setDraft((e.target as HTMLTextAreaElement).value)} />
              </label>
              <p class="mt-muted">Edit the words, then apply. Corrections teach the app for next time.</p>
              <div class="home-buttons">
                <button type="button" class="mt-button" onClick={cancelEdit}>
                  Cancel
                </button>
                <button type="button" class="mt-button primary" onClick={() => void applyEdit()}>
                  Apply & Learn
                </button>
              </div>
              {editDraft.prompt}
            </div>
          ) : segments.length > 1 ? (
            <div class="home-result-text">
              {segments.map((segment, i) => (
                <div key={i} class="home-speaker">
                  <b>Speaker {String(segment.speaker)}</b>
                  <p>{segment.text}</p>
                </div>
              ))}
            </div>
          ) : (
            <p class="home-result-text">{shell.transcript}</p>
          )}
          {shell.speakerWarning ? <p class="home-warning">{shell.speakerWarning}</p> : null}
          {shell.saveWarning ? (
            <p class="home-warning" role="status">
              {shell.saveWarning}
              <button type="button" class="mt-button" aria-label="Dismiss" onClick={() => shell.set({ saveWarning: null })}>
                <Glyph name="x" size={10} />
              </button>
            </p>
          ) : null}
          {learnNotice ? (
            <p class="home-learn" role="status">
              {learnNoticeText(learnNotice)}
            </p>
          ) : null}
          <div class="home-result-foot">
            <span class="mt-muted">{countNoun(words, "word")}</span>
            {copied ? <span class="home-copied">Copied</span> : null}
            {!props.editing ? (
              <div class="home-buttons">
                <button
                  type="button"
                  class="mt-button"
                  title="Edit to teach the app, corrections improve future transcriptions"
                  onClick={openEdit}
                >
                  <Glyph name="pencil" /> Edit & teach
                </button>
                <button type="button" class="mt-button" onClick={() => void copy()}>
                  <Glyph name="copy" /> Copy
                </button>
                <button type="button" class="mt-button primary" onClick={() => void pasteToApp()}>
                  <Glyph name="paste" /> Paste to App
                </button>
              </div>
            ) : null}
          </div>
        </div>
      ) : null}
    </section>
  );
}

function RecentDictations({ records, shell }: { records: TranscriptionRecord[]; shell: ShellState }) {
  if (records.length === 0) return null;
  return (
    <div class="home-recent">
      <div class="home-recent-head">
        <span>Recent dictations</span>
        <button type="button" class="mt-link" title="View all transcriptions" onClick={shell.openLibrary}>
          View all
        </button>
      </div>
      {records.slice(0, 3).map((record) => {
        const audioMs = Number(record.audio_length_secs ?? 0) * 1000;
        return (
          <button
            key={record.id}
            type="button"
            class="home-recent-card"
            title="Open this dictation"
            onClick={() =>
              shell.set({ transcript: record.text, transcriptId: record.id, speakerSegments: null, speakerWarning: null })
            }
          >
            <AppAvatar name={record.target_app} />
            <span class="home-recent-app">{record.target_app || sourceLabel(record.source)}</span>
            <span class="mt-muted">
              {relativeTime(record.created_at ?? "")}
              {audioMs > 0 ? ` · ${formatClock(audioMs / 1000)}` : ""}
            </span>
            <span class="home-recent-text">{record.text}</span>
          </button>
        );
      })}
    </div>
  );
}
