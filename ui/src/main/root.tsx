// The main window's root: start-up, the settings mirrored into the back end, the title bar and
// navigation, banners, footer, toasts, keyboard and the window-wide events.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../shared/backend";
import { useBackendEvent, useDragDrop, useInterval, useSubscribed } from "../shared/backend_hooks";
import { ToggleSwitch } from "../shared/components";
import { askBeforeLeaving, escapeToOpenForm } from "../shared/draft_escape";
import { useBackgroundDownloads, ProgressBar } from "../shared/download_cards";
import { downloadPercent, nextSetupDownload, timeLeftText, type ModelDownloadProgress, type SetupDownload } from "../shared/downloads";
import { brandName, currentEdition, shortProductName, titleBarSecondLine } from "../shared/edition";
import { errorText, formatCount, localDateText } from "../shared/format";
import { OPEN_HELP_EVENT, openHelp, type HelpRequest } from "../shared/help_topics";
import { MicMark, NavIcon } from "../shared/icons";
import { showNotification } from "../shared/notifications";
import type { PageStore } from "../shared/page_store";
import { pushSettings, isLatestTicket, takeTicket } from "../shared/settings_push";
import { SystemRecording } from "../shared/system_recording";
import { useTheme } from "../shared/theme";
import { DAILY_SUMMARY_KEY, ORB_AUTO_PASTE_KEY, orbAutoPasteFrom, readKey, writeKey, type KeyValueStorage } from "../shared/web_storage";
import { engineArgs, ENGINE_LOAD_ERROR, missingMicrophoneText, runBoot } from "./boot";
import { cancelImport, importDropped, importFromPicker } from "./file_import";
import { Home, type LiveTake } from "./home";
import { clashBannerText, navigate, navTitle, spaceBelongsToTarget, type ViewName } from "./navigation";
import { Onboarding } from "./onboarding";
import { FileDropOverlay } from "./orb";
import { SetupPanel } from "./setup_panel";
import type { PracticeTake } from "./tour/practice_box";
import { ProgressTracker } from "./progress_tracker";
import type { ShellState, ShellValues, TodayFigures, TranscriptionRecord } from "./shell_state";
import { TEMPLATE_BUSY_TOAST, TOAST_SHORT_MS } from "./shell_state";
import { useSheets } from "./sheets";
import { UNFINISHED_RESTORE_CLEARED_EVENT, type UnfinishedRestore } from "./settings/backup_restore";
import { isWizardOpen, slots } from "./slots";
import { dragFromBar, hideWindow, minimizeWindow } from "./title_bar";
import { useUpdates } from "./updates/updates";
import { orbAction } from "./window_take";

const ignore = () => undefined;
const logFailure = (what: string) => (error: unknown) => console.error(what, errorText(error));
const COMPACT_HEIGHT = 620;
const PUSH_DELAY_MS = 1000;
const WAKE_WORD_ERROR_EVENT = "mt-wake-word-error";
const UNCLEAN_EXIT_CLEARED_EVENT = "mt-unclean-exit-cleared";

const INITIAL_VALUES: ShellValues = {
  windowRecording: false,
  processing: false,
  importing: false,
  cancellingImport: false,
  transcript: "",
  transcriptId: null,
  speakerSegments: null,
  speakerWarning: null,
  saveWarning: null,
  errorText: null,
};

export interface MainRootProps {
  store: PageStore;
  storage: KeyValueStorage;
}

export function MainRoot({ store, storage }: MainRootProps) {
  const onboarded = useSubscribed(store, (state) => state.hasCompletedOnboarding);
  const settings = useSubscribed(store, (state) => state.settings);
  // An unclean-exit notice found by a first run is dismissed without being shown.
  const onboardedAtMount = useRef(onboarded).current;
  useTheme(settings.theme);
  if (!onboarded) return <Onboarding store={store} onComplete={() => store.setHasCompletedOnboarding(true)} />;
  return <MainFrame store={store} storage={storage} onboardedAtMount={onboardedAtMount} />;
}

function useShellValues(): [ShellValues, (partial: Partial<ShellValues>) => void, { current: ShellValues }] {
  const [values, setValues] = useState(INITIAL_VALUES);
  const latest = useRef(values);
  latest.current = values;
  const set = useMemo(
    () => (partial: Partial<ShellValues>) => {
      latest.current = { ...latest.current, ...partial };
      setValues(latest.current);
    },
    [],
  );
  return [values, set, latest];
}

function MainFrame({ store, storage, onboardedAtMount }: MainRootProps & { onboardedAtMount: boolean }) {
  const settings = useSubscribed(store, (state) => state.settings);
  const appModes = useSubscribed(store, (state) => state.appModes);
  const restartAfterRestore = useSubscribed(store, (state) => state.restartAfterRestore);
  const [values, set, latestValues] = useShellValues();
  const system = useMemo(() => new SystemRecording({ invoke, listen: (e, h) => window.marrowtindle.listen(e, h), plugins: window.marrowtindle, store, storage }), [store, storage]);
  const systemState = useSubscribed(system, (state) => state);
  const tracker = useMemo(() => new ProgressTracker(storage), [storage]);
  const downloads = useBackgroundDownloads();
  const sheets = useSheets();

  const [engineReady, setEngineReady] = useState(false);
  const [compact, setCompact] = useState(() => window.innerHeight <= COMPACT_HEIGHT);
  const [orbAutoPaste, setOrbAutoPaste] = useState(() => orbAutoPasteFrom(storage));
  const [openView, setOpenView] = useState<ViewName | null>(null);
  const [templateRecording, setTemplateRecording] = useState(false);
  const [tourOpen, setTourOpen] = useState(false);
  const [practiceOpen, setPracticeOpen] = useState(false);
  // The newest take for the practice box, numbered.
  const [practiceTake, setPracticeTake] = useState<PracticeTake>({ text: "", seq: 0 });
  const hasCompletedTour = useSubscribed(store, (state) => state.hasCompletedTour);
  const updates = useUpdates({
    takeBusy: values.windowRecording || values.processing || systemState.isSystemRecording || systemState.isSystemProcessing || templateRecording,
    storage,
  });
  const [todayFigures, setTodayFigures] = useState<TodayFigures | null>(null);
  const [recentDictations, setRecentDictations] = useState<TranscriptionRecord[]>([]);
  const [setupDownload, setSetupDownload] = useState<SetupDownload | null>(null);
  const [uncleanExitNotice, setUncleanExitNotice] = useState<unknown>(null);
  const [unfinishedRestore, setUnfinishedRestore] = useState<UnfinishedRestore | null>(null);
  // The open help sheet's request; a new nonce for every "mt-open-help".
  const [helpRequest, setHelpRequest] = useState<(HelpRequest & { nonce: number }) | null>(null);
  const helpNonce = useRef(0);
  const [hotkeyClashes, setHotkeyClashes] = useState<string[]>([]);
  const [dismissedClashKey, setDismissedClashKey] = useState("");
  const [version, setVersion] = useState("");
  const [toasts, setToasts] = useState<{ id: number; text: string }[]>([]);
  const [editing, setEditing] = useState(false);
  const [dropVisible, setDropVisible] = useState(false);
  const [live, setLive] = useState<LiveTake>({ level: 0, liveText: "", paused: false, resumeFailedText: null, elapsedMs: 0 });
  const timer = useRef<{ start: number; pausedAt: number | null; pausedTotal: number } | null>(null);
  const wakeSwitchOnInFlight = useRef(false);
  const booting = useRef(false);
  const toastId = useRef(0);

  const showToast = (text: string, ms: number) => {
    const id = ++toastId.current;
    setToasts((current) => [...current, { id, text }]);
    setTimeout(() => setToasts((current) => current.filter((toast) => toast.id !== id)), ms);
  };

  const reloadFigures = () => {
    invoke<{ words?: number; sessions?: number; time_saved_minutes?: number }>("get_today_stats").then(
      (stats) =>
        setTodayFigures({
          words: stats?.words ?? 0,
          takes: stats?.sessions ?? 0,
          savedMin: Math.round(stats?.time_saved_minutes ?? 0),
          date: localDateText(),
        }),
      logFailure("[App] Could not read today's figures:"),
    );
  };
  const reloadRecent = () => {
    invoke<TranscriptionRecord[]>("get_transcription_history", { limit: 50 }).then(
      (records) => setRecentDictations(Array.isArray(records) ? records : []),
      logFailure("[App] Could not read recent dictations:"),
    );
  };
  const refreshTray = () => invoke("update_tray_dashboard", { autoPasteOn: orbAutoPasteFrom(storage) }).catch(ignore);
  const refreshAfterTake = () => {
    reloadRecent();
    reloadFigures();
    refreshTray();
  };

  const boot = async () => {
    if (booting.current) return;
    booting.current = true;
    const ready = await runBoot(invoke, currentEdition, () => store.getState().settings, {
      engineReady: () => {
        setEngineReady(true);
        set({ errorText: null, transcript: "" });
        reloadRecent();
        reloadFigures();
      },
      missingMicrophone: (device) => showToast(missingMicrophoneText(device), 10_000),
      takeRunning: (systemTake) => (systemTake ? system.takeAlreadyRunning() : set({ windowRecording: true })),
    });
    booting.current = false;
    if (!ready) {
      setEngineReady(false);
      set({ transcript: "", errorText: ENGINE_LOAD_ERROR });
    }
  };
  const retryBoot = () => {
    set({ errorText: null });
    void boot();
  };

  const shell: ShellState = {
    ...values,
    store,
    storage,
    system,
    systemState,
    compact,
    engineReady,
    orbAutoPaste,
    templateRecording,
    setTemplateRecording,
    todayFigures,
    recentDictations,
    homeEditing: editing,
    set,
    beginProgress: (status) => tracker.begin(status),
    showToast,
    refreshAfterTake,
    patchRecent: (id, partial) => setRecentDictations((records) => records.map((record) => (record.id === id ? { ...record, ...partial } : record))),
    retryBoot,
    openLibrary: () => (slots.library ? goTo("library") : undefined),
    openStats: () => (slots.stats ? goTo("stats") : undefined),
    handToPracticeBox: (text) => setPracticeTake((take) => ({ text, seq: take.seq + 1 })),
    replayTour: () => (slots.tour ? setTourOpen(true) : undefined),
  };

  // Start-up, the controller, and the values asked once at mount.
  useEffect(() => {
    system.start();
    void boot();
    invoke("get_unclean_exit_notice").then((notice) => {
      if (!notice) return;
      // The tour's flag counts once the tour exists; until then nobody can complete it.
      const tourPending = slots.tour !== null && !store.getState().hasCompletedTour;
      if (!onboardedAtMount || tourPending) invoke("dismiss_unclean_exit_notice").catch(ignore);
      else setUncleanExitNotice(notice);
    }, ignore);
    invoke<UnfinishedRestore | null>("get_unfinished_restore").then((unfinished) => setUnfinishedRestore(unfinished ?? null), ignore);
    window.marrowtindle.app.getVersion().then((v) => setVersion(typeof v === "string" ? v : ""), () => setVersion(""));
    const onResize = () => setCompact(window.innerHeight <= COMPACT_HEIGHT);
    const onCleared = () => setUncleanExitNotice(null);
    const onRestoreCleared = () => setUnfinishedRestore(null);
    window.addEventListener("resize", onResize);
    window.addEventListener(UNCLEAN_EXIT_CLEARED_EVENT, onCleared);
    window.addEventListener(UNFINISHED_RESTORE_CLEARED_EVENT, onRestoreCleared);
    return () => {
      system.end();
      window.removeEventListener("resize", onResize);
      window.removeEventListener(UNCLEAN_EXIT_CLEARED_EVENT, onCleared);
      window.removeEventListener(UNFINISHED_RESTORE_CLEARED_EVENT, onRestoreCleared);
    };
  }, []);
  useEffect(() => system.setTemplateBusy(templateRecording), [templateRecording]);

  // Settings mirrored into the back end, at mount and on each change.
  const mirror = (command: string, args: Record<string, unknown>, what: string) => invoke(command, args).catch(logFailure(what));
  useEffect(() => {
    writeKey(storage, ORB_AUTO_PASTE_KEY, orbAutoPaste ? "on" : "off");
    void mirror("set_auto_paste_enabled", { enabled: orbAutoPaste }, "[App] Failed to apply auto-paste:");
    refreshTray();
  }, [orbAutoPaste]);
  useEffect(() => void mirror("set_idle_unload_enabled", { enabled: settings.unloadModelWhenIdle }, "[App] Failed to apply memory saver setting:"), [settings.unloadModelWhenIdle]);
  useEffect(() => void mirror("set_legal_citations_enabled", { enabled: settings.formatLegalCitations !== false }, "[App] Failed to apply citation setting:"), [settings.formatLegalCitations]);
  useEffect(() => void mirror("set_recording_cue", { cue: settings.recordingCue ?? "off" }, "[App] Failed to apply recording cue:"), [settings.recordingCue]);
  useEffect(() => void mirror("set_live_preview_enabled", { enabled: settings.livePreview !== false }, "[App] Failed to apply live preview:"), [settings.livePreview]);
  useEffect(() => void mirror("set_live_typing_enabled", { enabled: settings.liveTyping === true }, "[App] Failed to apply live typing:"), [settings.liveTyping]);
  useEffect(() => void mirror("set_learn_from_retyped", { enabled: settings.learnFromRetyped === true }, "[App] Failed to apply learning setting:"), [settings.learnFromRetyped]);
  useEffect(() => void mirror("set_icloud_backup_enabled", { enabled: settings.iCloudSync }, "[App] Failed to apply backup setting:"), [settings.iCloudSync]);
  useEffect(() => {
    if (!engineReady) return;
    invoke("set_wake_word_enabled", { enabled: settings.wakeWord === true, deviceName: settings.audioDevice || null }).catch((error) =>
      window.dispatchEvent(new CustomEvent(WAKE_WORD_ERROR_EVENT, { detail: errorText(error) })),
    );
  }, [engineReady, settings.wakeWord, settings.audioDevice]);
  const engineLanguage = useRef<string | null>(null);
  useEffect(() => {
    if (!engineReady) {
      engineLanguage.current = settings.language;
      return;
    }
    if (engineLanguage.current === settings.language) return;
    engineLanguage.current = settings.language;
    void mirror("initialize_engine", engineArgs(currentEdition, settings), "[App] Could not switch the language:");
  }, [engineReady, settings.language]);
  useEffect(() => {
    const wait = setTimeout(() => {
      pushSettings(invoke, () => store.getState()).catch(logFailure("[App] Could not save settings for backups:"));
    }, PUSH_DELAY_MS);
    return () => clearTimeout(wait);
  }, [settings, appModes, engineReady]);

  // The first engine's download, shown as the setup panel.
  const setupClear = useRef<ReturnType<typeof setTimeout> | null>(null);
  useBackendEvent<ModelDownloadProgress>("model-download-progress", (payload) => {
    if (payload.background !== false) return;
    if (setupClear.current) clearTimeout(setupClear.current);
    setSetupDownload((current) => nextSetupDownload(current, payload));
    if ((payload.progress ?? 0) >= 1) setupClear.current = setTimeout(() => setSetupDownload(null), 1000);
  });

  // Take progress and the live take.
  useBackendEvent<{ progress?: number; partial_text?: string }>("transcription-progress", (payload) => tracker.onProgress(payload ?? {}));
  useBackendEvent<Record<string, number>>("transcription-chunk", (payload) => tracker.onChunk(payload ?? {}));
  useBackendEvent<number>("audio-level", (level) => setLive((l) => ({ ...l, level: Number(level) || 0 })));
  useBackendEvent<string>("partial-transcription", (text) => setLive((l) => ({ ...l, liveText: String(text ?? "") })));
  useBackendEvent<boolean>("recording-pause-changed", (paused) => {
    const t = timer.current;
    if (t) {
      if (paused) t.pausedAt = Date.now();
      else if (t.pausedAt !== null) {
        t.pausedTotal += Date.now() - t.pausedAt;
        t.pausedAt = null;
      }
    }
    setLive((l) => ({ ...l, paused: paused === true, resumeFailedText: null }));
  });
  useBackendEvent<string>("recording-resume-failed", (message) => {
    if (!timer.current) return;
    const text = `${errorText(message)} The recording is still paused. Stop it to keep what you already dictated.`;
    setLive((l) => ({ ...l, resumeFailedText: text }));
    void showNotification(window.marrowtindle.notification, shortProductName(), text, true);
  });
  useBackendEvent<string>("recording-force-stopped", (message) => {
    set({ windowRecording: false, processing: false, errorText: errorText(message) });
    tracker.progress = 0;
    setLive((l) => ({ ...l, liveText: "" }));
  });
  useBackendEvent("tray-toggle-auto-paste", () => setOrbAutoPaste((on) => !on));
  useBackendEvent<boolean>("tray-toggle-wake-word", (listening) => {
    if (listening === false && wakeSwitchOnInFlight.current) return;
    const ticket = takeTicket();
    const deviceName = store.getState().settings.audioDevice || null;
    if (listening === true) {
      store.updateSettings({ wakeWord: false });
      invoke("set_wake_word_enabled", { enabled: false, deviceName: null }).catch(ignore);
      return;
    }
    wakeSwitchOnInFlight.current = true;
    invoke("set_wake_word_enabled", { enabled: true, deviceName })
      .then(
        (started) => {
          if (started && isLatestTicket(ticket)) store.updateSettings({ wakeWord: true });
        },
        (error) => {
          const text = errorText(error);
          window.dispatchEvent(new CustomEvent(WAKE_WORD_ERROR_EVENT, { detail: text }));
          set({ errorText: `Hands-free did not start. ${text}` });
          void showNotification(window.marrowtindle.notification, shortProductName(), `Hands-free did not start. ${text}`, true);
        },
      )
      .finally(() => {
        wakeSwitchOnInFlight.current = false;
      });
  });

  // Drops of audio files anywhere on the window.
  const dropsIgnored = () => {
    if (!isWizardOpen()) return false;
    setDropVisible(false);
    return true;
  };
  useDragDrop((drag) => {
    if (drag.type === "leave") return setDropVisible(false);
    if (dropsIgnored()) return;
    if (drag.type !== "drop") return setDropVisible(true);
    setDropVisible(false);
    void importDropped(latestShell.current, Array.isArray(drag.paths) ? drag.paths : [], () => tracker.forgetTakeLength());
  });
  const latestShell = useRef(shell);
  latestShell.current = shell;

  // The take timer runs while a window or hot-key take records.
  const recording = values.windowRecording || systemState.isSystemRecording;
  useEffect(() => {
    if (recording) {
      timer.current = { start: Date.now(), pausedAt: null, pausedTotal: 0 };
      setLive((l) => ({ ...l, elapsedMs: 0, paused: false, resumeFailedText: null }));
      return;
    }
    if (timer.current) tracker.takeStopped(elapsed(timer.current));
    timer.current = null;
    setLive((l) => ({ ...l, paused: false, resumeFailedText: null, liveText: "" }));
  }, [recording]);
  useInterval(() => {
    if (timer.current) setLive((l) => ({ ...l, elapsedMs: elapsed(timer.current as NonNullable<typeof timer.current>) }));
  }, recording ? 500 : null);

  // Processing starts and ends; hot-key takes as Home shows them.
  const processingShown = values.processing;
  useEffect(() => {
    tracker.processingChanged(processingShown, timer.current ? elapsed(timer.current) : null);
  }, [processingShown]);
  useEffect(() => {
    if (systemState.isSystemProcessing) {
      set({ processing: true, transcript: "", speakerSegments: null, speakerWarning: null });
      tracker.begin("Transcribing...");
      return;
    }
    const later = setTimeout(() => {
      if (!latestValues.current.importing && !latestValues.current.windowRecording) set({ processing: false });
    }, 500);
    return () => clearTimeout(later);
  }, [systemState.isSystemProcessing]);
  useEffect(() => {
    if (systemState.lastTranscriptionSeq === 0 || systemState.lastTranscription === "") return;
    tracker.hadText = true;
    set({
      transcript: systemState.lastTranscription,
      transcriptId: systemState.lastTranscriptionId,
      speakerSegments: null,
      speakerWarning: null,
      processing: false,
    });
    tracker.progress = 0;
    refreshAfterTake();
    const text = systemState.lastTranscription;
    const pastedInto = systemState.lastPastedInto;
    setPracticeTake((take) => ({ text, seq: take.seq + 1, pastedInto }));
  }, [systemState.lastTranscriptionSeq]);
  // The first tour, 600 ms after the engine is ready; it ends in the practice box.
  useEffect(() => {
    if (!engineReady || hasCompletedTour || !slots.tour) return;
    const wait = setTimeout(() => setTourOpen(true), 600);
    return () => clearTimeout(wait);
  }, [engineReady, hasCompletedTour]);
  const closeTour = () => {
    setTourOpen(false);
    if (store.getState().hasCompletedTour) return;
    store.setHasCompletedTour(true);
    if (slots.practice) setPracticeOpen(true);
  };
  const shownSystemError = useRef<string | null>(null);
  useEffect(() => {
    if (systemState.error) {
      shownSystemError.current = systemState.error;
      set({ processing: false, errorText: systemState.error });
    } else if (shownSystemError.current !== null) {
      if (latestValues.current.errorText === shownSystemError.current && engineReady) set({ errorText: null });
      shownSystemError.current = null;
    }
  }, [systemState.error]);

  // The window take's toggle route: a hot-key press while it records stops it.
  const runOrb = () =>
    void orbAction(latestShell.current, {
      onStarted: ignore,
      onStopped: (result) => {
        tracker.hadText = (result.text ?? "").trim() !== "";
      },
    });
  useEffect(() => {
    system.setToggleRoute(values.windowRecording ? runOrb : null);
  }, [values.windowRecording]);

  // Navigation: leaving a view or the take over a changed form asks first.
  const goTo = (target: ViewName | "home") => {
    if (!askBeforeLeaving(document.querySelector(".mt-view"), () => goToNow(target))) goToNow(target);
  };
  const goToNow = (target: ViewName | "home") => {
    const outcome = navigate({ open: openView, templateRecording }, target);
    if (outcome.kind === "blocked") return showToast(TEMPLATE_BUSY_TOAST, TOAST_SHORT_MS);
    if (outcome.kind === "open") return setOpenView(outcome.view);
    setOpenView(null);
    setEditing(false);
    set({ transcript: "", transcriptId: null, speakerSegments: null, speakerWarning: null, ...(engineReady ? { errorText: null } : {}) });
  };

  // Keyboard: Esc and Space.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const current = latestShell.current;
      if (event.key === "Escape") {
        if (isWizardOpen() || updates.whatsNewOpen || helpRequest !== null || tourOpen) return;
        if (sheets.onEscape()) return;
        if (escapeToOpenForm(document.querySelector(".mt-view"))) return;
        if (openView !== null || current.transcript !== "") goTo("home");
        else invoke("hide_window").catch(logFailure("[App] Could not hide the window:"));
        return;
      }
      if (event.code !== "Space" || event.repeat || event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
      if (editing || sheets.open !== null || updates.whatsNewOpen || helpRequest !== null || tourOpen || (openView !== null && !current.windowRecording)) return;
      if (spaceBelongsToTarget(event.target)) return;
      event.preventDefault();
      runOrb();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // Timers: today's figures, shortcut clashes, the daily summary.
  const checkDate = () => {
    if (todayFigures && todayFigures.date !== localDateText()) reloadFigures();
  };
  useInterval(checkDate, 60_000);
  useEffect(() => {
    window.addEventListener("focus", checkDate);
    return () => window.removeEventListener("focus", checkDate);
  });
  useEffect(() => {
    const poll = () =>
      invoke<string[]>("get_hotkey_conflicts").then(
        (names) => setHotkeyClashes(Array.isArray(names) ? names : []),
        () => setHotkeyClashes([]),
      );
    void poll();
    const every = setInterval(poll, 15_000);
    return () => clearInterval(every);
  }, [settings.hotkey]);
  useEffect(() => {
    if (!settings.notifications) return;
    const check = () => void dailySummary(storage);
    check();
    const every = setInterval(check, 3_600_000);
    return () => clearInterval(every);
  }, [settings.notifications]);
  useEffect(() => {
    const onHelp = (event: Event) => {
      const detail = ((event as CustomEvent<HelpRequest>).detail ?? {}) as HelpRequest;
      helpNonce.current += 1;
      setHelpRequest({ topic: detail.topic, guide: detail.guide, nonce: helpNonce.current });
    };
    window.addEventListener(OPEN_HELP_EVENT, onHelp);
    return () => window.removeEventListener(OPEN_HELP_EVENT, onHelp);
  }, []);

  const brand = brandName();
  if (!engineReady && setupDownload) {
    return (
      <div class="mt-window">
        <TitleBar controls={false} />
        <SetupPanel
          brand={brand}
          payload={setupDownload}
          language={settings.language || "en"}
          // The set-up screen stays until the start answers: cleared first, Home showed the last
          // failure's "could not be loaded" for as long as the model took to load.
          onRetry={retryBoot}
          onCheckAgain={retryBoot}
          onHelp={slots.help ? () => openHelp({ guide: "getting-started/first-launch-setup" }) : null}
          onSettings={slots.settings ? () => sheets.openSettings() : null}
        />
        {sheets.view(shell, { updateVersion: updates.availableVersion, updateStatus: updates.checkStatus, updateFailure: updates.checkFailure })}
        {slots.help && helpRequest ? <slots.help shell={shell} request={helpRequest} onClose={() => setHelpRequest(null)} /> : null}
      </div>
    );
  }
  const clashKey = `${hotkeyClashes.join("|")}${settings.hotkey}`;
  const View = openView ? slots[openView] : null;
  const Help = slots.help;
  return (
    <div class={`mt-window${compact ? " compact" : ""}`}>
      <TitleBar
        controls
        openView={openView}
        templateRecording={templateRecording}
        onNavigate={goTo}
        orbAutoPaste={orbAutoPaste}
        onAutoPaste={() => setOrbAutoPaste((on) => !on)}
        onSettings={slots.settings ? () => sheets.openSettings() : undefined}
      />
      <main class="mt-view">
        {/* The page's one top heading for a screen reader; the views' own headings sit below it. */}
        <h1 class="mt-visually-hidden">{brand}</h1>
        {View ? (
          <View shell={shell} onClose={() => goTo("home")} />
        ) : (
          <Home
            shell={shell}
            live={live}
            tracker={tracker}
            downloads={downloads}
            onOrb={runOrb}
            onRetryDownload={(kind) => void retryDownload(kind, store, () => retryBoot())}
            onImportPicker={() => void importFromPicker(shell, () => tracker.forgetTakeLength())}
            onCancelImport={() => void cancelImport(shell)}
            editing={editing}
            setEditing={setEditing}
          />
        )}
      </main>
      <div class="mt-banners">
        {uncleanExitNotice ? (
          <div class="mt-banner" role="status">
            <span>{brand} closed unexpectedly last time. If it keeps happening, send us a support report.</span>
            {slots.help ? <button type="button" class="mt-button" onClick={() => openHelp({ topic: "support-report" })}>Open Support report</button> : null}
            <button
              type="button"
              class="mt-button"
              onClick={() => {
                setUncleanExitNotice(null);
                invoke("dismiss_unclean_exit_notice").catch(ignore);
              }}
            >
              Dismiss
            </button>
          </div>
        ) : null}
        {unfinishedRestore ? (
          <div class="mt-banner warn" role="status">
            <span>The last restore did not finish: part of {unfinishedRestore.file_name} may not be restored.</span>
            {slots.settings ? (
              <button type="button" class="mt-button" onClick={() => sheets.openSettings("sync")}>
                Open Backup
              </button>
            ) : null}
          </div>
        ) : null}
        {updates.banners}
        {restartAfterRestore ? (
          <div class="mt-banner" role="status">
            <span>Restart {brand} to finish applying your restored settings.</span>
            <button type="button" class="mt-button" onClick={() => window.marrowtindle.process.relaunch().catch(logFailure("[App] Restart failed:"))}>
              Restart now
            </button>
          </div>
        ) : null}
        {hotkeyClashes.length > 0 && clashKey !== dismissedClashKey ? (
          <div class="mt-banner warn" role="status">
            <span>{clashBannerText(hotkeyClashes)}</span>
            {slots.settings ? (
              <button type="button" class="mt-button" onClick={() => sheets.openSettings("general")}>
                Open Settings
              </button>
            ) : null}
            <button type="button" class="mt-button" aria-label="Dismiss" onClick={() => setDismissedClashKey(clashKey)}>
              Dismiss
            </button>
          </div>
        ) : null}
      </div>
      <footer class="mt-footer" data-tour="global-hotkey">
        <span class="mt-local" title={FOOTER_TOOLTIP}>
          Local · 0 audio/text bytes to our servers
        </span>
        {version ? (
          <button type="button" class="mt-link" title="What's new in this version" onClick={() => updates.openWhatsNew(version)}>
            v{version}
          </button>
        ) : null}
        {slots.settings ? (
          <button type="button" class="mt-link" title="Open the privacy audit log" onClick={() => sheets.openSettings("audit")}>
            Audit
          </button>
        ) : null}
      </footer>
      {sheets.view(shell, { updateVersion: updates.availableVersion, updateStatus: updates.checkStatus, updateFailure: updates.checkFailure })}
      {updates.sheets}
      <div class="mt-toasts" aria-live="polite">
        {toasts.map((toast) => (
          <div key={toast.id} class="mt-toast">
            {toast.text}
          </div>
        ))}
      </div>
      <FileDropOverlay visible={dropVisible} />
      {tourOpen && slots.tour ? <slots.tour shell={shell} onClose={closeTour} /> : null}
      {practiceOpen && !tourOpen && slots.practice ? <slots.practice shell={shell} request={practiceTake} onClose={() => setPracticeOpen(false)} /> : null}
      {Help && helpRequest ? <Help shell={shell} request={helpRequest} onClose={() => setHelpRequest(null)} /> : null}
      {sheets.wizard}
    </div>
  );
}

const FOOTER_TOOLTIP = [
  "No audio or transcript data is ever sent to Marrowtindle's servers or any third party.",
  "The only way transcript data can leave this device is an encrypted backup, to a folder you choose or a file you save.",
  "Update checks and engine downloads carry no recordings or text.",
].join(" ");

function elapsed(t: { start: number; pausedAt: number | null; pausedTotal: number }): number {
  const now = Date.now();
  return now - t.start - t.pausedTotal - (t.pausedAt === null ? 0 : now - t.pausedAt);
}

async function retryDownload(kind: string, store: PageStore, rebootAll: () => void): Promise<void> {
  try {
    if (kind === "speech-engine-upgrade" || kind === "speech-engine-backup") await invoke("retry_windows_engine_download");
    else if (kind === "live-typing") await invoke("set_live_typing_enabled", { enabled: true });
    else if (kind === "speaker-labels") {
      await invoke("prepare_diarization_engine");
      store.updateSettings({ speakerDiarization: true });
    } else rebootAll();
  } catch (error) {
    console.error("Download retry failed:", errorText(error));
  }
}

async function dailySummary(storage: KeyValueStorage): Promise<void> {
  try {
    const today = localDateText();
    if (new Date().getHours() < 18 || readKey(storage, DAILY_SUMMARY_KEY) === today) return;
    const stats = await invoke<{ words?: number; time_saved_minutes?: number }>("get_today_stats");
    const words = stats?.words ?? 0;
    const minutes = Math.round(stats?.time_saved_minutes ?? 0);
    if (words <= 0 || minutes <= 0) return;
    const { notification } = window.marrowtindle;
    const granted = typeof Notification !== "undefined" && Notification.permission === "granted"
      ? true
      : (await notification.isPermissionGranted().catch(() => false)) === true;
    if (!granted) return;
    await showNotification(
      notification,
      "Daily Voice Summary",
      `You saved an estimated ${minutes} minute${minutes === 1 ? "" : "s"} today by dictating ${formatCount(words)} words instead of typing (estimate at 40 words per minute).`,
    );
    writeKey(storage, DAILY_SUMMARY_KEY, today);
  } catch {
    // The summary is a courtesy: nothing is shown when it cannot be made.
  }
}

// The title bar's close hides the window, which drops a view's open draft: a changed form asks first.
function hideAsking() {
  if (!askBeforeLeaving(document.querySelector(".mt-view"), () => void hideWindow())) void hideWindow();
}

function TitleBar(props: {
  controls: boolean;
  openView?: ViewName | null;
  templateRecording?: boolean;
  onNavigate?: (target: ViewName | "home") => void;
  orbAutoPaste?: boolean;
  onAutoPaste?: () => void;
  onSettings?: () => void;
}) {
  const navigateTo = props.onNavigate ?? ignore;
  const views: ViewName[] = ["templates", "stats", "library"];
  return (
    <header class="mt-titlebar" onMouseDown={dragFromBar}>
      <button type="button" class="mt-brand" onClick={() => navigateTo("home")} title="Home">
        <MicMark className={currentEdition.accentColorClass} />
        <span class="mt-brand-text">
          <span class="mt-brand-name">{brandName()}</span>
          <span class="mt-brand-line">{titleBarSecondLine()}</span>
        </span>
      </button>
      {props.controls ? (
        <>
          <nav class="mt-nav" aria-label="Views">
            <button type="button" class={`mt-nav-item${props.openView ? "" : " on"}`} title="Home" aria-label="Home" onClick={() => navigateTo("home")}>
              <NavIcon name="home" />
            </button>
            {views
              .filter((view) => slots[view] !== null)
              .map((view) => (
                <button
                  key={view}
                  type="button"
                  class={`mt-nav-item${props.openView === view ? " on" : ""}`}
                  data-tour={view === "library" ? "history" : view}
                  title={navTitle(view, props.openView ?? null, props.templateRecording === true)}
                  aria-label={navTitle(view, props.openView ?? null, props.templateRecording === true)}
                  onClick={() => navigateTo(view)}
                >
                  <NavIcon name={view} />
                </button>
              ))}
          </nav>
          {props.onSettings ? (
            <nav class="mt-nav mt-nav-tools" aria-label="Tools">
              <button type="button" class="mt-nav-item" data-tour="settings" title="Settings" aria-label="Settings" onClick={props.onSettings}>
                <NavIcon name="settings" />
              </button>
            </nav>
          ) : null}
          <div class="mt-titlebar-right">
            {slots.help ? (
              <button type="button" class="mt-window-button" title="Help" aria-label="Help" onClick={() => openHelp({})}>
                ?
              </button>
            ) : null}
            <span class="mt-autopaste" data-tour="auto-paste" title={`Auto-paste to previous app: ${props.orbAutoPaste ? "ON" : "OFF"}`}>
              <span aria-hidden="true">Auto-paste</span>
              <ToggleSwitch checked={props.orbAutoPaste === true} onChange={() => props.onAutoPaste?.()} label="Auto-paste" />
            </span>
            <button type="button" class="mt-window-button" title="Minimize" aria-label="Minimize" onClick={() => void minimizeWindow()}>
              –
            </button>
            <button type="button" class="mt-window-button" title="Close (Esc)" aria-label="Close" onClick={hideAsking}>
              ×
            </button>
          </div>
        </>
      ) : null}
    </header>
  );
}
