// The Settings window's General tab: input, output, system and vocabulary rows.

import { DESKTOP_WORDS } from "../../shared/desktop_words";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { SettingsRow, ToggleSwitch } from "../../shared/components";
import { shortProductName, supportsLivePreview } from "../../shared/edition";
import { errorText } from "../../shared/format";
import type { PageStore } from "../../shared/page_store";
import { ShortcutCapture } from "../../shared/shortcut_capture";
import type { HandsFree } from "./hands_free";
import { HotkeyRoadRow, OverlayNoteRow, hotkeyReachesOtherApps, useHotkeyRoads } from "./hotkey_road";
import { VocabularySetRows } from "./vocabulary_set_rows";
import type { Microphones } from "./microphones";
import {
  HANDS_FREE_LINE,
  HANDS_FREE_READY_SOON,
  liveTypingShown,
  microphoneChoices,
  microphoneLine,
} from "./settings_texts";

export interface GeneralTabProps {
  store: PageStore;
  microphones: Microphones;
  handsFree: HandsFree;
  launchAtLogin: boolean;
  setLaunchAtLogin: (enabled: boolean) => void;
  onOpenDictionary: (view?: "sets") => void;
  onOpenShortcuts: () => void;
}

const CUES = [
  { value: "off", label: "Off" },
  { value: "beep", label: "Beep" },
  { value: "voice", label: "Voice" },
];

const THEMES = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

const LIVE_TYPING_LINE =
  "Your words are typed where your cursor is as you say them, and each phrase is tidied when you pause. " +
  "The first time, a live typing engine downloads in the background, with a bar showing its progress. " +
  "Keep your hands off the keyboard while you dictate.";

export function GeneralTab(props: GeneralTabProps) {
  const { store, microphones, handsFree } = props;
  const settings = useSubscribed(store, (state) => state.settings);
  const update = store.updateSettings;
  const liveTyping = liveTypingShown(settings);
  const handsFreeLine = handsFree.message ?? (handsFree.turningOn ? HANDS_FREE_READY_SOON : HANDS_FREE_LINE);
  const theme = settings.theme || "dark";
  const hotkeyRoads = useHotkeyRoads();

  return (
    <>
      <h3 class="mt-settings-group">Input</h3>
      <SettingsRow
        title="Microphone"
        help="microphone"
        line={microphones.error ? <span class="mt-error-text">{microphones.error}</span> : microphoneLine(null, microphones.missingDevice)}
      >
        <select
          class="mt-select"
          aria-label="Microphone"
          value={settings.audioDevice}
          disabled={microphones.switching}
          onFocus={microphones.refresh}
          onChange={(event) => microphones.choose((event.target as HTMLSelectElement).value)}
        >
          {microphoneChoices(microphones.devices, settings.audioDevice).map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </SettingsRow>
      <ShortcutCapture
        current={settings.hotkey}
        fromAnyApp={hotkeyReachesOtherApps(hotkeyRoads)}
        apply={async (shortcutStr) => {
          await invoke("change_global_shortcut", { shortcutStr });
          update({ hotkey: shortcutStr });
        }}
      />
      <HotkeyRoadRow roads={hotkeyRoads} />
      <OverlayNoteRow roads={hotkeyRoads} />
      <SettingsRow
        title="Hands-free"
        help="hands-free"
        line={handsFree.message ? <span class="mt-error-text">{handsFreeLine}</span> : handsFreeLine}
      >
        <ToggleSwitch
          checked={settings.wakeWord === true}
          onChange={handsFree.toggle}
          label="Hands-free"
          busy={handsFree.busy}
        />
      </SettingsRow>
      {supportsLivePreview() ? (
        <>
          <SettingsRow
            title="Show words while you speak"
            help="live-preview"
            line="Your words appear in the recording bar as you talk. The finished text is checked once more and inserted when you stop."
          >
            <ToggleSwitch
              checked={settings.livePreview !== false}
              onChange={(livePreview) => update({ livePreview })}
              label="Show words while you speak"
            />
          </SettingsRow>
          <SettingsRow
            title="Type words into the app as I speak"
            help="live-preview"
            line={liveTyping.disabled ? "Turn on Show words while you speak to use this." : LIVE_TYPING_LINE}
          >
            <ToggleSwitch
              checked={liveTyping.checked}
              disabled={liveTyping.disabled}
              onChange={(liveTyping) => update({ liveTyping })}
              label="Type words into the app as I speak"
            />
          </SettingsRow>
        </>
      ) : null}
      <SettingsRow
        title="Start and stop sound"
        help="recording-cue"
        line={`A short beep, or a voice saying "Recording" and "Recording stopped". Nothing is recorded until the start sound ends, so it is never dictated.`}
      >
        <select
          class="mt-select"
          aria-label="Start and stop sound"
          value={settings.recordingCue || "off"}
          onChange={(event) => update({ recordingCue: (event.target as HTMLSelectElement).value })}
        >
          {CUES.map((cue) => (
            <option key={cue.value} value={cue.value}>
              {cue.label}
            </option>
          ))}
        </select>
      </SettingsRow>

      <h3 class="mt-settings-group">Output</h3>
      <SettingsRow title="Auto-copy to clipboard" help="auto-paste" line="Every take is ready to paste">
        <ToggleSwitch checked={settings.autoCopy} onChange={(autoCopy) => update({ autoCopy })} label="Auto-copy to clipboard" />
      </SettingsRow>
      <SettingsRow
        title="Auto-save transcriptions"
        help="auto-save"
        line="Keep every dictation in the library. When off, dictations are not kept and are not counted in Stats."
      >
        <ToggleSwitch checked={settings.autoSave} onChange={(autoSave) => update({ autoSave })} label="Auto-save transcriptions" />
      </SettingsRow>
      <SettingsRow title="Notifications" line="Confirm when a take is delivered">
        <ToggleSwitch
          checked={settings.notifications}
          onChange={(on) => void switchNotifications(store, on)}
          label="Notifications"
        />
      </SettingsRow>

      <h3 class="mt-settings-group">System</h3>
      <SettingsRow title="Appearance" help="appearance">
        <div role="radiogroup" aria-label="Appearance" class="mt-radio-group">
          {THEMES.map((choice) => (
            <label key={choice.value} class="mt-radio">
              <input
                type="radio"
                name="mt-appearance"
                value={choice.value}
                checked={theme === choice.value}
                onChange={() => update({ theme: choice.value })}
              />
              {choice.label}
            </label>
          ))}
        </div>
      </SettingsRow>
      <SettingsRow title="Launch at login" line={`Start ${shortProductName()} quietly in ${DESKTOP_WORDS.runsIn}`}>
        <ToggleSwitch checked={props.launchAtLogin} onChange={props.setLaunchAtLogin} label="Launch at login" />
      </SettingsRow>
      <SettingsRow
        title={
          <>
            Memory saver <span class="mt-badge amber">Adds ~2s after idle</span>
          </>
        }
        line="Free memory after 5 idle minutes"
      >
        <ToggleSwitch
          checked={settings.unloadModelWhenIdle}
          onChange={(unloadModelWhenIdle) => update({ unloadModelWhenIdle })}
          label="Memory saver"
        />
      </SettingsRow>

      <h3 class="mt-settings-group">Vocabulary</h3>
      <SettingsRow title="Personal Dictionary" help="dictionary" line="Names and terms the app should spell your way">
        <button type="button" class="mt-button" onClick={() => props.onOpenDictionary()}>
          Manage Dictionary
        </button>
      </SettingsRow>
      <VocabularySetRows onOpenSets={() => props.onOpenDictionary("sets")} />
      <SettingsRow
        title="Text Shortcuts"
        help="text-shortcuts"
        line="Type a trigger or say insert and a name to add full text, with date and time macros"
      >
        <button type="button" class="mt-button" onClick={props.onOpenShortcuts}>
          Manage Shortcuts
        </button>
      </SettingsRow>
    </>
  );
}

// Switching on asks for the permission first when it is not granted; off always works.
async function switchNotifications(store: PageStore, on: boolean): Promise<void> {
  if (!on) return store.updateSettings({ notifications: false });
  try {
    const page = typeof Notification === "undefined" ? "default" : Notification.permission;
    const { notification } = window.marrowtindle;
    let granted = page === "granted" || (page === "default" && (await notification.isPermissionGranted()) === true);
    if (!granted) granted = (await notification.requestPermission()) === "granted";
    if (granted) store.updateSettings({ notifications: true });
  } catch (error) {
    console.error("[Settings] Could not ask for notifications:", errorText(error));
  }
}
