// The Settings window: a modal sheet over the main window with its side bar of tabs, the
// window-wide readers (microphones, launch at login, version, hands-free, speaker labels) and
// the Escape rule.

import { askBeforeLeaving, escapeToOpenForm } from "../../shared/draft_escape";
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useSubscribed } from "../../shared/backend_hooks";
import { HelpButton } from "../../shared/components";
import { useBackgroundDownloads } from "../../shared/download_cards";
import { errorText } from "../../shared/format";
import { NavIcon } from "../../shared/icons";
import { holdsKeyboard, useModalFocus } from "../../shared/modal_focus";
import { CAPTURE_MARKER } from "../../shared/shortcut_capture";
import { isWizardOpen, sheetOpened, type SheetProps } from "../slots";
import { AboutTab } from "./about_tab";
import { AppModesTab } from "./app_modes_tab";
import { AuditTab } from "./audit_tab";
import { BackupTab } from "./backup_tab";
import { GeneralTab } from "./general_tab";
import { useHandsFree } from "./hands_free";
import { VoiceCommandsTab } from "../editors/voice_commands";
import { useMicrophones } from "./microphones";
import { COMPUTER_WORD, escapeClosesSettings, SETTINGS_TABS, settingsTab, type SettingsTabKey, type UpdateCheckStatus } from "./settings_texts";
import { ShortcutsTab } from "./shortcuts_tab";
import { useSpeakerLabels } from "./speaker_labels";
import { TranscriptionTab } from "./transcription_tab";

export interface SettingsRequest {
  tab?: string;
  updateVersion?: string | null;
  updateStatus?: UpdateCheckStatus;
  updateFailure?: string | null;
  // Close Settings and open the Personal Dictionary window (on its sets view) or the Text
  // Shortcuts window.
  openDictionary?: (view?: "sets") => void;
  openShortcuts?: () => void;
}

const ignore = () => undefined;

function useLaunchAtLogin(store: SheetProps["shell"]["store"]): [boolean, (enabled: boolean) => void] {
  const [enabled, setEnabled] = useState(() => store.getState().settings.autoStart);
  useEffect(() => {
    let current = true;
    window.marrowtindle.autostart.isEnabled().then(
      (answer) => {
        if (!current) return;
        setEnabled(answer === true);
        store.updateSettings({ autoStart: answer === true });
      },
      ignore,
    );
    return () => void (current = false);
  }, []);
  const change = (next: boolean) => {
    const { autostart } = window.marrowtindle;
    (next ? autostart.enable() : autostart.disable()).then(
      () => {
        setEnabled(next);
        store.updateSettings({ autoStart: next });
      },
      (error) => console.error("[Settings] Could not change launch at login:", errorText(error)),
    );
  };
  return [enabled, change];
}

function useVersion(): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let current = true;
    window.marrowtindle.app.getVersion().then((answer) => current && setVersion(String(answer ?? "")), ignore);
    return () => void (current = false);
  }, []);
  return version;
}

export function SettingsWindow({ shell, onClose, request }: SheetProps) {
  const asked = (request ?? {}) as SettingsRequest;
  const { store } = shell;
  const [tabKey, setTabKey] = useState<SettingsTabKey>(() => settingsTab(asked.tab).key);
  const tab = settingsTab(tabKey);
  const settings = useSubscribed(store, (state) => state.settings);
  const microphones = useMicrophones(store);
  const handsFree = useHandsFree(store, settings.wakeWord === true, settings.audioDevice);
  const speakerLabels = useSpeakerLabels(store, settings.speakerDiarization === true);
  const downloads = useBackgroundDownloads();
  const [launchAtLogin, setLaunchAtLogin] = useLaunchAtLogin(store);
  const version = useVersion();
  const openDictionary = asked.openDictionary ?? ignore;
  const openShortcuts = asked.openShortcuts ?? ignore;

  const panel = useRef<HTMLDivElement>(null);
  const tabPanel = useRef<HTMLElement>(null);
  useModalFocus(panel);
  useLayoutEffect(() => sheetOpened(), []);
  // Each tab opens at its top, not at the scroll position the previous tab left.
  useEffect(() => {
    if (tabPanel.current) tabPanel.current.scrollTop = 0;
  }, [tabKey]);
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !escapeClosesSettings(event.target, isWizardOpen(), CAPTURE_MARKER)) return;
      // A sheet opened over Settings (Help) takes its own Escape.
      if (!holdsKeyboard(panel.current)) return;
      event.preventDefault();
      event.stopPropagation();
      // A form open in the tab takes Escape before the window does.
      if (!escapeToOpenForm(tabPanel.current)) onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  // Done, a click beside the window and another tab drop a form open in the tab: a changed one asks first.
  const leaving = (leave: () => void) => () => {
    if (!askBeforeLeaving(tabPanel.current, leave)) leave();
  };

  let content: ComponentChildren = null;
  if (tabKey === "general") {
    content = (
      <GeneralTab
        store={store}
        microphones={microphones}
        handsFree={handsFree}
        launchAtLogin={launchAtLogin}
        setLaunchAtLogin={setLaunchAtLogin}
        onOpenDictionary={openDictionary}
        onOpenShortcuts={openShortcuts}
      />
    );
  } else if (tabKey === "transcription") {
    content = <TranscriptionTab store={store} speakerLabels={speakerLabels} downloads={downloads} onOpenShortcuts={openShortcuts} />;
  } else if (tabKey === "shortcuts") {
    content = <ShortcutsTab store={store} onOpenShortcuts={openShortcuts} />;
  } else if (tabKey === "voice-commands") {
    content = <VoiceCommandsTab store={store} onManageShortcuts={openShortcuts} />;
  } else if (tabKey === "app-modes") {
    content = <AppModesTab store={store} />;
  } else if (tabKey === "sync") {
    content = <BackupTab store={store} />;
  } else if (tabKey === "audit") {
    content = <AuditTab />;
  } else if (tabKey === "about") {
    content = (
      <AboutTab
        version={version}
        updateVersion={asked.updateVersion ?? null}
        updateStatus={asked.updateStatus}
        updateFailure={asked.updateFailure ?? null}
        onOpenAudit={() => setTabKey("audit")}
      />
    );
  }

  return (
    <div class="mt-sheet-backdrop" onClick={(event) => event.target === event.currentTarget && leaving(onClose)()}>
      <div ref={panel} class="mt-sheet mt-settings" role="dialog" aria-modal="true" aria-label="Settings">
        <header class="mt-sheet-header">
          <h2>
            Settings <span class="mt-muted">· {tab.label}</span>
          </h2>
          {tab.help ? <HelpButton topic={tab.help} label={tab.label} /> : null}
        </header>
        <div class="mt-settings-body">
          <nav class="mt-settings-side">
            <div role="tablist" aria-label="Settings sections" aria-orientation="vertical">
              {SETTINGS_TABS.map((entry) => (
                <button
                  key={entry.key}
                  type="button"
                  role="tab"
                  id={`mt-settings-tab-${entry.key}`}
                  aria-selected={entry.key === tabKey}
                  aria-controls="mt-settings-panel"
                  class={`mt-settings-tab${entry.key === tabKey ? " on" : ""}`}
                  onClick={entry.key === tabKey ? undefined : leaving(() => setTabKey(entry.key))}
                >
                  <span class="mt-settings-tile" style={{ background: entry.color }} aria-hidden="true">
                    <NavIcon name={entry.key} />
                  </span>
                  <span class="mt-settings-tab-label">{entry.label}</span>
                </button>
              ))}
            </div>
            <p class="mt-settings-local">
              <span class="mt-dot" aria-hidden="true" /> Everything stays on this {COMPUTER_WORD}
            </p>
          </nav>
          <section ref={tabPanel} id="mt-settings-panel" class="mt-settings-panel" role="tabpanel" aria-labelledby={`mt-settings-tab-${tabKey}`}>
            {content}
          </section>
        </div>
        <footer class="mt-sheet-footer">
          <span class="mt-muted">
            <kbd>esc</kbd> to close
          </span>
          <button type="button" class="mt-button primary" onClick={leaving(onClose)}>
            Done
          </button>
        </footer>
      </div>
    </div>
  );
}
