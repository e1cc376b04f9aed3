// The Settings window's Transcription tab: language, the speech engine, output and shortcuts.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { SettingsRow, ToggleSwitch } from "../../shared/components";
import { DownloadCards, ProgressBar } from "../../shared/download_cards";
import { downloadPercent, engineStatusLine, type BackendStatus, type DownloadList } from "../../shared/downloads";
import { currentEdition, isWindows, supportsSpeakerLabels } from "../../shared/edition";
import { errorText } from "../../shared/format";
import { AUTO_DETECT, COMMON_LANGUAGE_CODES, LANGUAGES } from "../../shared/languages";
import type { PageStore } from "../../shared/page_store";
import { ExpansionSwitches, ManageShortcutsRow, useShortcutCounts } from "./shortcuts_tab";
import { ModelHandRoad } from "../model_hand_road";
import { speakerCountChoice } from "./settings_texts";
import { SPEAKER_LABELS_NOT_READY, speakerProgressText, type SpeakerLabels } from "./speaker_labels";

const ENGINE_POLL_MS = 1000;
const ENGINE_DOWNLOAD_KINDS = ["speech-engine-upgrade", "speech-engine-backup"];
const COMMON = LANGUAGES.filter((language) => COMMON_LANGUAGE_CODES.includes(language.code));
const OTHERS = LANGUAGES.filter((language) => !COMMON_LANGUAGE_CODES.includes(language.code));
const SPEAKER_COUNTS = ["2", "3", "4", "5", "6"];

export interface TranscriptionTabProps {
  store: PageStore;
  speakerLabels: SpeakerLabels;
  downloads: DownloadList;
  onOpenShortcuts: () => void;
}

// The Windows engine's status while the tab is shown, and the processor-only switch.
function useEngineStatus() {
  const [status, setStatus] = useState<BackendStatus | null>(null);
  const [switching, setSwitching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);
  useEffect(() => {
    if (!isWindows) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const read = () =>
      invoke<BackendStatus>("get_windows_engine_status").then(
        (answer) => shown.current && setStatus(answer),
        () => undefined,
      );
    void read();
    timer = setInterval(() => void read(), ENGINE_POLL_MS);
    return () => {
      shown.current = false;
      clearInterval(timer);
    };
  }, []);
  const forceCpu = (on: boolean) => {
    setSwitching(true);
    setError(null);
    invoke<BackendStatus>("set_windows_engine_force_cpu", { forceCpu: on })
      .then(
        (answer) => shown.current && setStatus(answer),
        (failure) => shown.current && setError(errorText(failure)),
      )
      .finally(() => shown.current && setSwitching(false));
  };
  return { status, switching, error, forceCpu };
}

export function TranscriptionTab({ store, speakerLabels, downloads, onOpenShortcuts }: TranscriptionTabProps) {
  const settings = useSubscribed(store, (state) => state.settings);
  const update = store.updateSettings;
  const engine = useEngineStatus();
  const counts = useShortcutCounts();
  const status = engine.status;
  const showEngine = isWindows && status !== null && status.supported === true;
  const offerGpuAgain = showEngine && status.gpu_stopped_loading === true && !status.force_cpu && status.model !== "large-v3-turbo";
  const labels = speakerLabels;
  const percent = labels.progress ? downloadPercent(labels.progress) : null;

  return (
    <>
      <h3 class="mt-settings-group">Language</h3>
      <SettingsRow
        title="Language"
        help="language"
        line={isWindows ? "Choose the language you dictate in" : "Use Auto-detect for mixed-language audio"}
      >
        <select
          class="mt-select"
          aria-label="Language"
          value={settings.language}
          onChange={(event) => update({ language: (event.target as HTMLSelectElement).value })}
        >
          <option value={AUTO_DETECT.code}>{AUTO_DETECT.name}</option>
          <optgroup label="Common">
            {COMMON.map((language) => (
              <option key={language.code} value={language.code}>
                {language.name}
              </option>
            ))}
          </optgroup>
          <optgroup label="All Languages">
            {OTHERS.map((language) => (
              <option key={language.code} value={language.code}>
                {language.name}
              </option>
            ))}
          </optgroup>
        </select>
      </SettingsRow>

      {showEngine ? (
        <>
          <h3 class="mt-settings-group">Speech engine</h3>
          <SettingsRow title="Speech engine" help="windows-engine" line={engineStatusLine(status)}>
            {offerGpuAgain ? (
              <button type="button" class="mt-button" disabled={engine.switching} onClick={() => engine.forceCpu(false)}>
                Try the graphics card again
              </button>
            ) : null}
          </SettingsRow>
          <DownloadCards
            downloads={downloads}
            compact
            kinds={ENGINE_DOWNLOAD_KINDS}
            onRetry={() =>
              invoke("retry_windows_engine_download").catch((error) => console.error("[Settings] Engine download retry failed:", errorText(error)))
            }
          />
          <SettingsRow
            title="Use the processor only"
            line="Turn on if dictation has problems with your graphics card. Slower on PCs with a graphics card."
          >
            <ToggleSwitch
              checked={status.force_cpu === true}
              disabled={engine.switching}
              onChange={engine.forceCpu}
              label="Use the processor only"
            />
          </SettingsRow>
          {engine.switching ? <SettingsRow title="Switching the speech engine..." /> : null}
          {engine.error ? <p class="mt-settings-note mt-error-text">{engine.error}</p> : null}
        </>
      ) : null}

      <ModelHandRoad
        heading="Models placed by hand"
        headingId="mt-settings-hand-title"
        headingClass="mt-settings-group"
        level={3}
        intro="Without internet on this computer, copy a model's files from another computer into its folder, then choose Check again."
        language={settings.language}
      />

      <h3 class="mt-settings-group">Output</h3>
      <SettingsRow title="Remove filler words" help="filler-words" line="Auto-remove um, uh, like, you know, etc.">
        <ToggleSwitch checked={settings.removeFillers} onChange={(removeFillers) => update({ removeFillers })} label="Remove filler words" />
      </SettingsRow>
      <SettingsRow title="Auto-punctuate and capitalize" help="punctuation" line="Fix spacing, capitalization, and add punctuation">
        <ToggleSwitch
          checked={settings.autoPunctuate}
          onChange={(autoPunctuate) => update({ autoPunctuate })}
          label="Auto-punctuate and capitalize"
        />
      </SettingsRow>
      {currentEdition.id === "legal" ? (
        <SettingsRow
          title="Format legal citations"
          help="legal-citations"
          line="Write cases, statutes and rules in standard form, such as 509 U.S. 579 (1993), 42 U.S.C. § 1983 and Rule 12(b)(6)"
        >
          <ToggleSwitch
            checked={settings.formatLegalCitations !== false}
            onChange={(formatLegalCitations) => update({ formatLegalCitations })}
            label="Format legal citations"
          />
        </SettingsRow>
      ) : null}
      {supportsSpeakerLabels() ? (
        <>
          <SettingsRow
            title="Speaker labels"
            help="speaker-labels"
            line={
              <>
                Use only for recordings with multiple real speakers. Keep off for single-speaker dictation to avoid confusing labels.
                {labels.progress ? (
                  <span class="mt-settings-progress" aria-live="polite">
                    <span>{speakerProgressText(labels.progress)}</span>
                    <ProgressBar percent={percent === null ? null : Math.max(1, percent)} />
                  </span>
                ) : null}
                {labels.error ? <span class="mt-error-text"> {labels.error}</span> : null}
                {labels.notReady ? <span class="mt-settings-warning"> {SPEAKER_LABELS_NOT_READY}</span> : null}
              </>
            }
          >
            <ToggleSwitch
              checked={settings.speakerDiarization === true}
              disabled={labels.preparing}
              onChange={labels.toggle}
              label="Speaker labels"
            />
          </SettingsRow>
          {settings.speakerDiarization === true ? (
            <SettingsRow title="Number of speakers" line="Auto works it out from the recording. Pick a number when you know it.">
              <select
                class="mt-select"
                aria-label="Number of speakers"
                value={speakerCountChoice(settings.speakerCount)}
                onChange={(event) => update({ speakerCount: Number((event.target as HTMLSelectElement).value) })}
              >
                <option value="0">Auto</option>
                {SPEAKER_COUNTS.map((n) => (
                  <option key={n} value={n}>
                    {n}
                  </option>
                ))}
              </select>
            </SettingsRow>
          ) : null}
        </>
      ) : null}

      <h3 class="mt-settings-group">Shortcuts</h3>
      <ExpansionSwitches store={store} />
      <ManageShortcutsRow title="Text Shortcuts" counts={counts} onOpenShortcuts={onOpenShortcuts} />
    </>
  );
}
