// Importing an audio file from the main window: the picker, drops and the import run.

import { invoke } from "../shared/backend";
import { errorText } from "../shared/format";
import { ACCEPTED_EXTENSIONS, isAcceptedAudio, onlyFirstFileNotice, refusalMessage } from "../shared/import_files";
import { takeErrorText } from "../shared/take_helpers";
import type { ShellState } from "./shell_state";
import { copyPrivately, COPY_FAILED, notifyTakeComplete, showResult, takeOptions, type TakeResult } from "./window_take";

export const IMPORT_CANCELLED = "Import cancelled.";

function canImport(shell: ShellState): boolean {
  return shell.engineReady && !shell.processing && !shell.windowRecording;
}

// Answers whether the import produced a result.
export async function importFile(shell: ShellState, path: string, forgetTakeLength: () => void): Promise<boolean> {
  if (!canImport(shell)) return false;
  forgetTakeLength();
  shell.set({
    errorText: null,
    processing: true,
    importing: true,
    cancellingImport: false,
    transcript: "",
    speakerSegments: null,
    speakerWarning: null,
  });
  shell.beginProgress("Preparing file...");
  const settings = shell.store.getState().settings;
  try {
    const result = (await invoke<TakeResult>("transcribe_file", { filePath: path, ...takeOptions(settings) })) ?? {};
    await showResult(shell, result);
    const text = result.text ?? "";
    if (settings.autoCopy === true && text !== "" && !(await copyPrivately(text))) shell.set({ errorText: COPY_FAILED });
    if (text.trim() !== "") void notifyTakeComplete(shell, text.trim());
    return true;
  } catch (error) {
    const message = errorText(error);
    shell.set({ errorText: message === IMPORT_CANCELLED ? null : takeErrorText(message), processing: false });
    return false;
  } finally {
    shell.set({ importing: false, cancellingImport: false });
  }
}

export async function importDropped(shell: ShellState, paths: string[], forgetTakeLength: () => void): Promise<void> {
  const accepted = paths.filter(isAcceptedAudio);
  if (accepted.length === 0) {
    if (paths.length > 0) shell.set({ errorText: refusalMessage(paths[0]) });
    return;
  }
  const imported = await importFile(shell, accepted[0], forgetTakeLength);
  const notice = onlyFirstFileNotice(paths.length);
  if (imported && notice) shell.set({ errorText: notice });
}

export async function importFromPicker(shell: ShellState, forgetTakeLength: () => void): Promise<void> {
  if (!canImport(shell)) return;
  let path: string | string[] | null = null;
  try {
    path = await window.marrowtindle.dialog.open({
      multiple: false,
      directory: false,
      filters: [{ name: "Audio", extensions: [...ACCEPTED_EXTENSIONS] }],
    });
  } catch (error) {
    // Said on Home, not only logged: without the desktop window no dialog can be shown.
    const message = errorText(error);
    console.error("[Import] The file dialog failed:", message);
    shell.set({ errorText: message });
    return;
  }
  if (typeof path === "string" && path !== "") await importFile(shell, path, forgetTakeLength);
}

export async function cancelImport(shell: ShellState): Promise<void> {
  shell.set({ cancellingImport: true });
  const running = await invoke<boolean>("cancel_file_import").catch(() => false);
  if (running !== true) shell.set({ cancellingImport: false });
}
