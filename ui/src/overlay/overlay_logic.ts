// The recording overlay's arithmetic and texts: the take timer over paused stretches, the level
// meter, the transcription estimate, the outcome lines, the target badge's colour and the theme
// read from web storage. Pure, so that node tests can hold them to their numbers.

export const LEVEL_BARS = 34;
export const DRAG_THRESHOLD_PX = 2;

// The editions' storage keys, in the order the overlay reads them.
export const THEME_STORAGE_KEYS = ["marrowtindle-storage", "tamblewick-storage", "brackenmoor-storage", "thistlemarch-storage", "gorsewander-storage"] as const;

export function clockText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// Recorded time as finished stretches plus the running one, so that a pause never rounds away.
export class TakeTimer {
  private finished = 0;
  private runningSince: number | null = null;

  start(now: number): void {
    this.finished = 0;
    this.runningSince = now;
  }

  stop(now: number): void {
    if (this.runningSince !== null) this.finished += now - this.runningSince;
    this.runningSince = null;
  }

  resume(now: number): void {
    if (this.runningSince === null) this.runningSince = now;
  }

  get running(): boolean {
    return this.runningSince !== null;
  }

  elapsed(now: number): number {
    return this.finished + (this.runningSince === null ? 0 : now - this.runningSince);
  }
}

export function levelValue(payload: unknown): number {
  const n = typeof payload === "number" && Number.isFinite(payload) && payload > 0 ? payload : 0;
  return Math.min(1, Math.sqrt(9 * n));
}

export function barHeight(value: number): number {
  return Math.round((3 + 23 * value) * 10) / 10;
}

export interface EstimateView {
  // Null: no percentage (the spinner and shimmer instead).
  fraction: number | null;
  message: string;
}

// The progress estimate t ms after processing began for a take of `recordedMs`.
export function estimateAt(recordedMs: number, t: number): EstimateView {
  const expected = 1200 + 0.09 * recordedMs;
  if (recordedMs <= 0 || t > 1.15 * expected) return { fraction: null, message: recordedMs > 0 ? "Finishing up..." : "Transcribing..." };
  const fraction = 0.1 + 0.85 * Math.min(1, t / expected);
  return { fraction, message: `Transcribing ${Math.round(fraction * 100)}%` };
}

export interface OverlayResult {
  ok?: unknown;
  words?: unknown;
  app?: unknown;
  reason?: unknown;
  copied?: unknown;
  note?: unknown;
}

export interface OutcomeView {
  title: string;
  detail: string | null;
  ok: boolean;
}

const trimmedName = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);

export function wordsText(words: unknown): string {
  const n = typeof words === "number" && Number.isFinite(words) ? words : 0;
  return n === 1 ? "1 word" : `${n} words`;
}

export function outcomeView(result: OverlayResult): OutcomeView {
  const ok = result.ok === true;
  if (typeof result.note === "string" && result.note !== "") {
    const split = result.note.indexOf(": ", 1);
    if (split < 0) return { title: result.note, detail: null, ok };
    const detail = result.note.slice(split + 2);
    return { title: result.note.slice(0, split), detail: detail.charAt(0).toUpperCase() + detail.slice(1), ok };
  }
  if (ok && result.copied === true) return { title: "Copied", detail: wordsText(result.words), ok: true };
  if (ok) {
    const app = trimmedName(result.app);
    return { title: app ? `Pasted into ${app}` : "Pasted", detail: wordsText(result.words), ok: true };
  }
  return {
    title: "Paste failed. Your text is in Marrowtindle.",
    detail: result.reason === "accessibility" ? "Enable Accessibility for Marrowtindle to auto-paste" : "Open Marrowtindle to copy it",
    ok: false,
  };
}

export function targetName(value: unknown): string | null {
  return trimmedName(value);
}

// The badge colour's hue: the shared avatar rule over the name's UTF-16 code units.
export function nameHue(name: string): number {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
  return hash % 360;
}

// "light" or "dark" from the first edition key whose stored settings name a theme.
export function themeFromStorage(getItem: (key: string) => string | null, prefersLight: boolean): "light" | "dark" {
  for (const key of THEME_STORAGE_KEYS) {
    let raw: string | null;
    try {
      raw = getItem(key);
    } catch {
      return "dark";
    }
    if (raw === null) continue;
    let theme: unknown;
    try {
      theme = (JSON.parse(raw) as { state?: { settings?: { theme?: unknown } } } | null)?.state?.settings?.theme;
    } catch {
      return "dark";
    }
    if (typeof theme !== "string" || theme === "") continue;
    if (theme === "light") return "light";
    if (theme === "system") return prefersLight ? "light" : "dark";
    return "dark";
  }
  return "dark";
}
