// Which audio files the main window imports, and what it says about the others.

import { isWindows } from "./edition";

const ACCEPTED = ["wav", "mp3", "m4a", "flac", "ogg", "aac", ...(isWindows ? ["wma"] : [])];
export const ACCEPTED_EXTENSIONS: readonly string[] = ACCEPTED;
const RECORDER_EXTENSIONS = ["dss", "ds2"];
const GENERIC_REFUSAL = "That file type cannot be transcribed. Use WAV, MP3, M4A, FLAC, OGG, AAC or WMA.";

// The characters after the last dot when they hold no further dot, slash or backslash.
export function fileExtension(path: string): string | null {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return null;
  const tail = path.slice(dot + 1);
  if (tail === "" || /[./\\]/.test(tail)) return null;
  return tail.toLowerCase();
}

export function isAcceptedAudio(path: string): boolean {
  const extension = fileExtension(path);
  return extension !== null && ACCEPTED.includes(extension);
}

export function refusalMessage(path: string): string {
  const extension = fileExtension(path);
  if (extension !== null && RECORDER_EXTENSIONS.includes(extension)) {
    return `.${extension} dictation recorder files cannot be imported yet. Save the recording as WAV or MP3 with the software that came with your recorder (Olympus ODMS or Philips SpeechExec), then import that file.`;
  }
  if (extension === "wma" && !isWindows) {
    return ".wma files can be imported on Windows only. On a Mac, save the recording as WAV, MP3 or M4A first, then import that file.";
  }
  return GENERIC_REFUSAL;
}

export function onlyFirstFileNotice(droppedCount: number): string | null {
  const others = droppedCount - 1;
  if (others < 1) return null;
  return `Only the first file was transcribed. Drop the other ${others === 1 ? "file" : `${others} files`} one at a time.`;
}
