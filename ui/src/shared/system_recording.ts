// The page side of hot-key takes ("[SystemRecording]"): the back end starts them, the page stops
// them when the hot key asks, delivers the text (undo, voice command or paste), adds spelled
// words, reports the outcome in the overlay and notifies when the user may not see the window.

import type { CurrentWindow, DesktopNotifications } from "./bridge_types";
import { shortProductName } from "./edition";
import { countWords, errorText } from "./format";
import { showNotification, windowHasAttention } from "./notifications";
import type { DictionaryTerm, PageStore } from "./page_store";
import { speakerCountArg } from "./settings";
import type { Invoke } from "./settings_push";
import { restoreSavedShortcut } from "./shortcut_keys";
import { joinWordList, notificationBody, startErrorText } from "./take_helpers";
import { orbAutoPasteFrom, type KeyValueStorage } from "./web_storage";

export type Listen = <T = unknown>(event: string, handler: (event: { payload: T }) => void) => Promise<() => void>;

export interface SystemRecordingState {
  isSystemRecording: boolean;
  isSystemProcessing: boolean;
  lastTranscription: string;
  lastTranscriptionSeq: number;
  lastTranscriptionId: string | null;
  // Where the last take was pasted ("" when the application is not known), null when it was not.
  lastPastedInto: string | null;
  error: string | null;
}

export interface SystemRecordingDeps {
  invoke: Invoke;
  listen: Listen;
  // The bridge's plugins for the page's own window and its notifications.
  plugins: { window: CurrentWindow; notification: DesktopNotifications };
  store: PageStore;
  storage: KeyValueStorage;
  now?: () => number;
}

interface TranscriptionResult {
  text?: string;
  id?: string | null;
  streamed_text?: string | null;
  scratch_command?: boolean;
  voice_command?: string | null;
  spelled_words?: string[];
}

const DEBOUNCE_MS = 100;
const ignore = () => undefined;

class DeliveryFailure {
  constructor(
    readonly cause: unknown,
    readonly words: number,
    readonly targetApp: string | null,
  ) {}
}

export class SystemRecording {
  private state: SystemRecordingState = {
    isSystemRecording: false,
    isSystemProcessing: false,
    lastTranscription: "",
    lastTranscriptionSeq: 0,
    lastTranscriptionId: null,
    lastPastedInto: null,
    error: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly unlisteners: (() => void)[] = [];
  private stopRestore: () => void = ignore;
  private ended = false;
  private lastToggleAt = Number.NEGATIVE_INFINITY;
  private templateBusy = false;
  private toggleRoute: (() => void) | null = null;
  private practiceBoxOpen = false;
  private readonly now: () => number;

  constructor(private readonly deps: SystemRecordingDeps) {
    // Read at each toggle, so that the page's clock is the one in force then.
    this.now = deps.now ?? (() => Date.now());
  }

  start(): void {
    const on = <T>(event: string, handler: (payload: T) => void) => {
      this.deps.listen<T>(event, (e) => handler(e.payload)).then((unlisten) => {
        if (this.ended) unlisten();
        else this.unlisteners.push(unlisten);
      }, ignore);
    };
    on("global-toggle-recording", () => void this.toggle());
    on("global-recording-started", () => {
      this.set({ error: null, isSystemRecording: true });
      this.deps.invoke("update_tray_status", { recording: true }).catch(ignore);
    });
    on<string>("global-recording-error", (message) => {
      this.set({ isSystemRecording: false, error: startErrorText(errorText(message)) });
      void this.notifyTakeError(startErrorText(errorText(message)));
    });
    on("recording-force-stopped", () => {
      this.set({ isSystemRecording: false, isSystemProcessing: false });
      this.deps.invoke("update_tray_status", { recording: false }).catch(ignore);
      this.deps.invoke("hide_overlay").catch(ignore);
    });
    on<string>("microphone-stopped", (message) => {
      this.set({ error: errorText(message) });
      void this.notifyTakeError(errorText(message));
    });
    this.stopRestore = restoreSavedShortcut(this.deps.invoke, this.deps.store.getState().settings.hotkey);
  }

  end(): void {
    this.ended = true;
    this.stopRestore();
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
  }

  getState = (): SystemRecordingState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  setTemplateBusy = (busy: boolean): void => {
    this.templateBusy = busy;
  };

  setToggleRoute = (route: (() => void) | null): void => {
    this.toggleRoute = route;
  };

  setPracticeBoxOpen = (open: boolean): void => {
    this.practiceBoxOpen = open;
    this.deps.invoke("set_practice_box_open", { open }).catch(ignore);
  };

  isPracticeBoxOpen = (): boolean => this.practiceBoxOpen;

  // A hot-key take that began before this page did: shown as recording, stopped as usual.
  takeAlreadyRunning = (): void => {
    if (!this.state.isSystemProcessing) this.set({ error: null, isSystemRecording: true });
  };

  orbAutoPasteOn = (): boolean => orbAutoPasteFrom(this.deps.storage);

  async pastedAppName(fallback: string | null): Promise<string | null> {
    try {
      return (await this.deps.invoke<string | null>("get_last_paste_app")) || fallback;
    } catch {
      return fallback;
    }
  }

  async addSpelledWords(words: readonly string[] | null | undefined): Promise<string[]> {
    if (!words || words.length === 0 || this.deps.store.getState().settings.spellAddToDictionary !== true) return [];
    try {
      const added = await this.deps.invoke<DictionaryTerm[]>("add_spelled_words_to_dictionary", { words });
      if (!Array.isArray(added) || added.length === 0) return [];
      for (const term of added) this.deps.store.addDictionaryTerm(term);
      this.deps.invoke("refresh_recognition_context").catch(ignore);
      return added.map((term) => String(term.term));
    } catch (error) {
      console.error("[Spelling] Could not add spelled words to the dictionary:", errorText(error));
      return [];
    }
  }

  async notifyTakeError(text: string): Promise<void> {
    try {
      if (await windowHasAttention(this.deps.plugins.window)) return;
      await showNotification(this.deps.plugins.notification, shortProductName(), text, true);
    } catch (error) {
      console.error("[SystemRecording] Could not show the error notification:", errorText(error));
    }
  }

  async toggle(): Promise<void> {
    if (!this.state.isSystemRecording && !this.state.isSystemProcessing) {
      if (this.toggleRoute) {
        this.toggleRoute();
        return;
      }
      console.info("[SystemRecording] Stop received but the start was missed; syncing and stopping");
      this.set({ isSystemRecording: true });
    }
    await this.stopAndDeliver();
  }

  private set(partial: Partial<SystemRecordingState>): void {
    this.state = { ...this.state, ...partial };
    for (const listener of [...this.listeners]) listener();
  }

  private async stopAndDeliver(): Promise<void> {
    const now = this.now();
    if (now - this.lastToggleAt < DEBOUNCE_MS) return;
    this.lastToggleAt = now;
    if (this.state.isSystemProcessing || this.templateBusy) return;
    const { invoke, store } = this.deps;
    this.set({ error: null, isSystemRecording: false, isSystemProcessing: true });
    try {
      invoke("update_tray_status", { recording: false }).catch(ignore);
      await invoke("overlay_processing");
      const target = await invoke<string | null>("get_take_paste_app").catch(() =>
        invoke<string | null>("get_previous_app").catch(() => null),
      );
      const settings = store.effectiveSettingsFor(target);
      const result = await invoke<TranscriptionResult>("stop_recording_and_transcribe", {
        removeFillers: settings.removeFillers ?? false,
        autoPunctuate: settings.autoPunctuate ?? true,
        snippetExpansion: settings.snippetExpansion ?? true,
        speakerDiarization: settings.speakerDiarization === true,
        autoSave: settings.autoSave ?? true,
        speakerCount: speakerCountArg(settings.speakerCount),
      });
      const text = (result?.text ?? "").trim();
      if (result?.scratch_command) return await this.finishScratch();
      if (result?.voice_command) return await this.finishVoiceCommand(result.voice_command);
      this.set({ lastTranscription: text, lastTranscriptionId: result?.id ?? null, lastPastedInto: null });
      if (text !== "") await this.deliver(text, result, target, settings.autoCopy === true);
      this.set({ lastTranscriptionSeq: this.state.lastTranscriptionSeq + 1 });
      if (text === "") invoke("hide_overlay").catch(ignore);
      else if (store.getState().settings.notifications !== false) {
        void showNotification(this.deps.plugins.notification, "Transcription Complete", notificationBody(text));
      }
      this.set({ isSystemProcessing: false });
    } catch (failure) {
      this.fail(failure);
    }
  }

  private async finishScratch(): Promise<void> {
    let message: string;
    let removed = false;
    try {
      const answer = await this.deps.invoke<{ message: string; removed: boolean }>("scratch_last_dictation");
      message = answer.message;
      removed = answer.removed === true;
    } catch (error) {
      message = errorText(error);
    }
    this.overlayNote(removed, message);
  }

  private async finishVoiceCommand(id: string): Promise<void> {
    let message: string;
    let ran = false;
    try {
      const answer = await this.deps.invoke<{ message: string; ran: boolean }>("run_voice_command", {
        id,
        autoPaste: this.orbAutoPasteOn(),
      });
      message = answer.message;
      ran = answer.ran === true;
    } catch (error) {
      message = errorText(error);
    }
    this.overlayNote(ran, message);
  }

  private overlayNote(success: boolean, note: string): void {
    this.deps
      .invoke("overlay_result", { success, words: 0, targetApp: null, reason: null, copied: false, note })
      .catch(ignore);
    this.set({ isSystemProcessing: false });
  }

  private async deliver(text: string, result: TranscriptionResult, target: string | null, autoCopy: boolean): Promise<void> {
    const { invoke } = this.deps;
    const words = countWords(text);
    let pasted: boolean;
    try {
      const answer = await invoke("system_paste_transcription", {
        text,
        recordId: result.id ?? null,
        alreadyInApp: result.streamed_text ? result.streamed_text : null,
        autoPaste: this.orbAutoPasteOn(),
        autoCopy,
      });
      pasted = answer !== false;
    } catch (error) {
      const name = await this.pastedAppName(target);
      this.set({ lastTranscriptionSeq: this.state.lastTranscriptionSeq + 1 });
      throw new DeliveryFailure(error, words, name);
    }
    const targetApp = pasted ? await this.pastedAppName(target) : target;
    if (pasted) this.set({ lastPastedInto: targetApp ?? "" });
    const added = await this.addSpelledWords(result.spelled_words);
    const inPracticeBox = !pasted && this.practiceBoxOpen;
    const outcome = inPracticeBox ? "In the practice box" : pasted ? (targetApp ? `Pasted into ${targetApp}` : "Pasted") : "Copied";
    let note: string | null = null;
    if (inPracticeBox) note = outcome;
    else if (added.length > 0) note = `${outcome}: added ${joinWordList(added)} to your dictionary`;
    invoke("overlay_result", {
      success: true,
      words,
      targetApp,
      reason: null,
      copied: !pasted && !inPracticeBox,
      note,
    }).catch(ignore);
  }

  private fail(failure: unknown): void {
    const { invoke } = this.deps;
    const cause = failure instanceof DeliveryFailure ? failure.cause : failure;
    const text = errorText(cause);
    this.set({ error: text, isSystemRecording: false, isSystemProcessing: false });
    invoke("update_tray_status", { recording: false }).catch(ignore);
    if (failure instanceof DeliveryFailure) {
      const reason = /accessibility|osascript|1002/i.test(text) ? "accessibility" : "other";
      invoke("overlay_result", { success: false, words: failure.words, targetApp: failure.targetApp, reason }).catch(ignore);
    } else {
      invoke("hide_overlay").catch(ignore);
    }
    void this.notifyTakeError(startErrorText(text));
  }
}
