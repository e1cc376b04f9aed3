// The update flow's rules without the page around them: when a check runs, how release notes
// read as a list, and the texts of the progress banner.

export type CheckReason = "startup" | "interval" | "wake" | "focus" | "idle";
export type CheckDecision = "run" | "skip" | "defer";

export const WAKE_GAP_MS = 5 * 60_000;
export const FOCUS_GAP_MS = 30 * 60_000;
export const CHECK_INTERVAL_MS = 4 * 60 * 60_000;
export const PROMPT_WANTED_MS = 900_000;

export interface CheckGate {
  now: number;
  lastCheckAt: number | null;
  busy: boolean;
  inFlight: boolean;
}

export function checkDecision(reason: CheckReason, gate: CheckGate): CheckDecision {
  if (gate.inFlight) return "skip";
  if (gate.busy) return reason === "idle" ? "skip" : "defer";
  if (reason === "startup" || reason === "idle" || reason === "interval" || gate.lastCheckAt === null) return "run";
  const gap = gate.now - gate.lastCheckAt;
  if (reason === "wake") return gap >= WAKE_GAP_MS ? "run" : "skip";
  return gap >= FOCUS_GAP_MS ? "run" : "skip";
}

const HEADING_MARKS = /^#+\s*/;
const BULLET = /^[-*]\s*/;
const BOLD = /\*\*/g;
const WHATS_NEW_LINE = /^what'?s new\b/i;
const PRODUCT_VERSION_LINE = /^marrowtindle\s+\d/i;

// The notes as list lines: marks and bold removed, empty lines dropped, and a leading
// "What's new" or "Marrowtindle 1.2.3" title line left out.
export function notesAsList(notes: string | null | undefined): string[] {
  if (typeof notes !== "string") return [];
  const lines = notes
    .split(/\r?\n/)
    .map((line) => line.replace(HEADING_MARKS, "").replace(BULLET, "").replace(BOLD, "").trim())
    .filter((line) => line !== "");
  if (lines.length > 0 && (WHATS_NEW_LINE.test(lines[0]) || PRODUCT_VERSION_LINE.test(lines[0]))) lines.shift();
  return lines;
}

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

// The downloading line after "Downloading {version}... ", and the bar's percentage.
export function downloadFigures(progress: DownloadProgress): { text: string; percent: number } {
  if (progress.total > 0) {
    const percent = Math.round((progress.downloaded / progress.total) * 100);
    return { text: `${percent}%`, percent };
  }
  return { text: `${(progress.downloaded / 1_048_576).toFixed(1)} MB`, percent: 20 };
}

export const READ_ONLY_TEXT =
  "This copy of Marrowtindle can't be updated where it is. Quit, move Marrowtindle into your Applications folder, then open it from there and update again.";
const READ_ONLY = /os error 30|read-only file system|read only file system/i;

// The text an install error is shown as.
export function installErrorDisplay(error: string): string {
  return READ_ONLY.test(error) ? READ_ONLY_TEXT : error;
}

// The error banner's message.
export function errorBannerText(installError: string | null): string {
  if (installError === READ_ONLY_TEXT) return installError;
  return installError ? `Update failed: ${installError.slice(0, 80)}` : "Update failed.";
}

export const BUSY_INSTALL_TEXT = "Finish your recording first, then try again.";
