// The take the main window runs itself (the orb, Space, a hot-key press while it records), and
// the auto-paste that follows it.

import { invoke } from "../shared/backend";
import { errorText } from "../shared/format";
import { speakerCountArg, type UiSettings } from "../shared/settings";
import { showNotification } from "../shared/notifications";
import { joinWordList, notificationBody, speakerWarningLine, takeErrorText } from "../shared/take_helpers";
import type { ShellState, SpeakerSegment } from "./shell_state";
import { TEMPLATE_BUSY_TOAST, TOAST_SHORT_MS } from "./shell_state";

export interface TakeResult {
  text?: string;
  id?: string | null;
  speaker_segments?: SpeakerSegment[] | null;
  speaker_label_warning?: string | null;
  scratch_command?: boolean;
  voice_command?: string | null;
  spelled_words?: string[];
  save_warning?: string | null;
}

export const SCRATCH_ON_HOME =
  '"Scratch that" on its own removes your last dictation from the app it was pasted into. Use it with the dictation shortcut. Nothing was changed here.';
export const VOICE_COMMAND_ON_HOME =
  "That is one of your voice commands. Voice commands run with the dictation shortcut, in the app you are typing in. Nothing was changed here.";
export const COPY_FAILED = "Could not copy to the clipboard. Your transcript is shown here, use Copy to try again.";
export const CLIPBOARD_NOT_RESTORABLE =
  "Your clipboard holds something Marrowtindle cannot put back, so the text was not pasted. Use Copy or Paste to App on the transcript instead.";

export function takeOptions(settings: UiSettings): Record<string, unknown> {
  return {
    removeFillers: settings.removeFillers,
    autoPunctuate: settings.autoPunctuate,
    snippetExpansion: settings.snippetExpansion,
    speakerDiarization: settings.speakerDiarization,
    autoSave: settings.autoSave,
    speakerCount: speakerCountArg(settings.speakerCount),
  };
}

export async function copyPrivately(text: string): Promise<boolean> {
  try {
    await invoke("copy_text_private", { text });
    return true;
  } catch (error) {
    console.error("[Home] Copy failed:", errorText(error));
    return false;
  }
}

// Pastes a finished window take into the previous application, keeping the user's clipboard.
// Answers the error line to show, or null.
export async function autoPaste(text: string, alreadyCopied: boolean): Promise<string | null> {
  const paste = () => invoke("paste_to_previous_app", { text, fromTake: true });
  const { clipboard } = window.marrowtindle;
  try {
    if (alreadyCopied) {
      await paste();
      return null;
    }
    const snapshot = (await invoke<boolean>("clipboard_snapshot_save").catch(() => false)) === true;
    let saved: string | null = null;
    if (!snapshot) {
      saved = await clipboard.readText().catch(() => null);
      if (typeof saved !== "string") return CLIPBOARD_NOT_RESTORABLE;
    }
    await paste();
    // Only after a successful paste is the user's clipboard put back; after a failure the text
    // stays there, as the error says.
    if (snapshot) {
      await invoke("clipboard_snapshot_restore").catch(() => undefined);
    } else {
      const now = await clipboard.readText().catch(() => null);
      if (now === text) await clipboard.writeText(saved as string).catch(() => undefined);
    }
    return null;
  } catch (error) {
    return takeErrorText(errorText(error), "Paste failed. The text is on your clipboard.");
  }
}

// Shows a finished take or import on Home.
export async function showResult(shell: ShellState, result: TakeResult): Promise<void> {
  const text = result.text ?? "";
  shell.set({
    transcript: text,
    transcriptId: result.id ?? null,
    speakerSegments: result.speaker_segments ?? null,
    speakerWarning: speakerWarningLine(result.speaker_label_warning),
    saveWarning: result.save_warning ?? null,
    processing: false,
  });
  const added = await shell.system.addSpelledWords(result.spelled_words);
  if (added.length > 0) {
    shell.showToast(`Added ${joinWordList(added)} to your Personal Dictionary`, 3500);
  }
  shell.refreshAfterTake();
}

export interface WindowTakeHooks {
  onStopped(result: TakeResult): void;
  onStarted(): void;
}

export async function orbAction(shell: ShellState, hooks: WindowTakeHooks): Promise<void> {
  if (shell.templateRecording) {
    shell.showToast(TEMPLATE_BUSY_TOAST, TOAST_SHORT_MS);
    return;
  }
  if (!shell.engineReady || shell.processing || shell.systemState.isSystemProcessing) return;
  shell.set({ errorText: null });
  const settings = shell.store.getState().settings;
  try {
    if (shell.windowRecording) {
      shell.set({ windowRecording: false, processing: true, speakerSegments: null, speakerWarning: null });
      invoke("update_tray_status", { recording: false }).catch(() => undefined);
      shell.beginProgress("Preparing audio...");
      const result = (await invoke<TakeResult>("stop_recording_and_transcribe", takeOptions(settings))) ?? {};
      hooks.onStopped(result);
      if (result.scratch_command === true) {
        shell.set({ processing: false, errorText: SCRATCH_ON_HOME });
        return;
      }
      if (result.voice_command) {
        shell.set({ processing: false, errorText: VOICE_COMMAND_ON_HOME });
        return;
      }
      const text = result.text ?? "";
      shell.handToPracticeBox(text);
      await showResult(shell, result);
      const trimmed = text.trim();
      let copyFailed = false;
      if (settings.autoCopy === true && text !== "") {
        copyFailed = !(await copyPrivately(text));
        if (copyFailed) shell.set({ errorText: COPY_FAILED });
      }
      if (shell.orbAutoPaste && !copyFailed && trimmed !== "" && !shell.system.isPracticeBoxOpen()) {
        const failure = await autoPaste(text, settings.autoCopy === true);
        if (failure) shell.set({ errorText: failure });
      }
      if (trimmed !== "") void notifyTakeComplete(shell, trimmed);
    } else {
      await invoke("store_previous_app");
      shell.set({ transcript: "", transcriptId: null, speakerWarning: null, speakerSegments: null });
      await invoke("start_recording", { autoPunctuate: settings.autoPunctuate });
      shell.set({ windowRecording: true });
      invoke("update_tray_status", { recording: true }).catch(() => undefined);
      hooks.onStarted();
    }
  } catch (error) {
    if (shell.windowRecording) invoke("update_tray_status", { recording: false }).catch(() => undefined);
    shell.set({ errorText: takeErrorText(errorText(error)), windowRecording: false, processing: false });
  }
}

export async function notifyTakeComplete(shell: ShellState, text: string): Promise<void> {
  if (shell.store.getState().settings.notifications === false) return;
  await showNotification(window.marrowtindle.notification, "Transcription Complete", notificationBody(text));
}
