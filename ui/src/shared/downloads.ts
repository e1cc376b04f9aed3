// The speech-engine status sentence and the texts and list of background downloads.

import { DESKTOP_WORDS } from "./desktop_words";

export interface ModelDownloadProgress {
  kind?: string;
  background?: boolean;
  state?: string;
  progress?: number;
  downloaded_bytes?: number;
  total_bytes?: number | null;
  eta_secs?: number | null;
  label?: string;
  status?: string;
  error?: string;
  retryable?: boolean;
  step_current?: number;
  step_total?: number;
}

export function timeLeftText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "Calculating time left";
  if (seconds < 60) return "less than a minute left";
  return `about ${Math.ceil(seconds / 60)} min left`;
}

export function downloadPercent(payload: ModelDownloadProgress): number | null {
  if (payload.state === "verifying" || (payload.progress ?? 0) < 0) return null;
  const total = payload.total_bytes ?? 0;
  if (!(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round(((payload.downloaded_bytes ?? 0) / total) * 100)));
}

export function downloadHeadline(payload: ModelDownloadProgress): string {
  const label = payload.label || "speech engine";
  switch (payload.state) {
    case "failed":
      return `Could not download the ${label}.`;
    case "done":
      return `${label.charAt(0).toUpperCase()}${label.slice(1)} ready.`;
    case "verifying":
      return `Verifying ${label}`;
    default:
      return `Downloading ${label}, ${timeLeftText(payload.eta_secs)}`;
  }
}

export function downloadFootnote(payload: ModelDownloadProgress): string {
  switch (payload.state) {
    case "failed":
      return `${payload.error ? `${payload.error} ` : ""}Dictation keeps working with the current engine.`;
    case "done":
      return "Switching over between dictations.";
    case "verifying":
      return "Checking the file before it is used. Dictation keeps working.";
    default:
      return "Dictation keeps working while it downloads.";
  }
}

export type DownloadList = ReadonlyMap<string, ModelDownloadProgress>;

// The list after one "model-download-progress" payload; only background payloads with a kind
// count.
export function nextDownloadList(list: DownloadList, payload: ModelDownloadProgress): DownloadList {
  if (!payload.kind || payload.background !== true) return list;
  const next = new Map(list);
  if (payload.state === "cancelled") {
    next.delete(payload.kind);
    return next;
  }
  const previous = list.get(payload.kind);
  const newStep = payload.state === "downloading" && payload.downloaded_bytes === 0 && previous?.state === "downloading";
  next.set(payload.kind, newStep ? { ...previous, status: payload.status } : payload);
  return next;
}

export const DONE_CARD_MS = 4000;

// A failed download offers Retry unless the back end said trying again cannot help (no
// download address, a cause that is not the connection).
export function downloadCanRetry(payload: ModelDownloadProgress): boolean {
  return payload.state === "failed" && payload.retryable !== false;
}

// The first engine's setup panel: the latest foreground payload, and whether its download went
// on from bytes saved by an earlier start.
export type SetupDownload = ModelDownloadProgress & { resumed: boolean };

// The setup panel after one payload: only foreground payloads count. A report without a kind is
// the load of files already in place: it opens no panel and only carries on one that a download
// of this start opened, so a start with its files goes straight to Home. A download's first
// report carries the bytes it starts from, so only that one tells whether it resumed.
export function nextSetupDownload(current: SetupDownload | null, payload: ModelDownloadProgress): SetupDownload | null {
  if (payload.background !== false) return current;
  if (payload.state === "cancelled") return null;
  if (!payload.kind && !current) return null;
  const same = current !== null && (!payload.kind || payload.kind === current.kind);
  return { ...payload, resumed: same ? current.resumed : (payload.downloaded_bytes ?? 0) > 0 };
}

export interface BackendStatus {
  supported?: boolean;
  ready?: boolean;
  uses_gpu?: boolean;
  gpu_name?: string | null;
  gpu_driver?: string | null;
  force_cpu?: boolean;
  gpu_too_slow?: boolean;
  gpu_stopped_loading?: boolean;
  model?: string;
  upgrade_target?: string;
  upgrade_state?: string;
  upgrade_downloaded_bytes?: number;
  upgrade_total_bytes?: number | null;
}

export function engineStatusLine(status: BackendStatus): string {
  if (!status.ready) return "Starting the speech engine...";
  let line: string;
  if (status.uses_gpu) {
    const card = [status.gpu_name, status.gpu_driver ? `driver ${status.gpu_driver}` : ""].filter(Boolean).join(", ");
    line = `Using your graphics card${card ? ` (${card})` : ""}`;
  }
  else if (status.gpu_too_slow && !status.force_cpu) line = `Using your processor (graphics card was too slow on this ${DESKTOP_WORDS.computer})`;
  else if (status.gpu_stopped_loading && !status.force_cpu)
    line = `Using your processor (the graphics card engine stopped twice while loading on this ${DESKTOP_WORDS.computer})`;
  else line = "Using your processor";
  line += `${status.model === "base" ? "" : ", high accuracy engine"}.`;
  if (status.uses_gpu && status.gpu_stopped_loading && !status.force_cpu && status.model !== "large-v3-turbo") {
    line += ` The high accuracy graphics card engine stopped twice while loading on this ${DESKTOP_WORDS.computer}.`;
  }
  const target = status.upgrade_target === "gpu" ? "your graphics card" : "your processor";
  if (status.upgrade_state === "downloading") {
    const total = status.upgrade_total_bytes ?? 0;
    const share =
      total > 0
        ? ` ${Math.min(100, Math.max(0, Math.round(((status.upgrade_downloaded_bytes ?? 0) / total) * 100)))}%.`
        : ".";
    line += ` Downloading the high accuracy engine for ${target}${share} Dictation keeps working while it downloads.`;
  } else if (status.upgrade_state === "loading") {
    line += ` Switching to the high accuracy engine for ${target}...`;
  } else if (status.upgrade_state === "failed" && status.model === "base") {
    line += ` The high accuracy engine for ${target} could not be set up, so the standard engine stays on.`;
  }
  return line;
}
