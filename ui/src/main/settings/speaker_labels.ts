// The Settings window's speaker-label switch: preparing the engine with its progress, and the
// note when labels are on but not set up on this computer.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useBackendEvent } from "../../shared/backend_hooks";
import { downloadPercent, timeLeftText, type ModelDownloadProgress } from "../../shared/downloads";
import type { PageStore } from "../../shared/page_store";

// The preparing progress stays at least this long, so that a quick answer is still seen.
export const MIN_PREPARING_MS = 900;
export const SPEAKER_LABELS_FAILED = "Speaker labels could not be set up. Check your connection and try again.";
export const SPEAKER_LABELS_NOT_READY =
  "Not set up on this computer, so recordings come without labels. Turn this off and on again to set it up.";
const PREPARING: ModelDownloadProgress = { progress: -1, downloaded_bytes: 0, total_bytes: null, status: "Preparing speaker labels..." };

export interface SpeakerLabels {
  preparing: boolean;
  progress: ModelDownloadProgress | null;
  error: string | null;
  notReady: boolean;
  toggle: (enabled: boolean) => void;
}

export function speakerProgressText(progress: ModelDownloadProgress): string {
  let text = progress.status || "Preparing speaker labels...";
  const current = progress.step_current ?? 0;
  const total = progress.step_total ?? 0;
  if (current > 0 && total > 1) text += ` Step ${current} of ${total}`;
  const percent = downloadPercent(progress);
  if (percent !== null) text += ` ${percent}%`;
  return `${text} · ${timeLeftText(progress.eta_secs)}`;
}

export function useSpeakerLabels(store: PageStore, enabled: boolean): SpeakerLabels {
  const [preparing, setPreparing] = useState(false);
  const [progress, setProgress] = useState<ModelDownloadProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  useBackendEvent<ModelDownloadProgress>("model-download-progress", (payload) => {
    if (preparing && (!payload.kind || payload.kind === "speaker-labels")) setProgress(payload);
  });

  useEffect(() => {
    if (preparing) return;
    let current = true;
    invoke<string>("get_speaker_label_status").then(
      (answer) => current && setStatus(typeof answer === "string" ? answer : null),
      () => undefined,
    );
    return () => void (current = false);
  }, [enabled, preparing]);

  const toggle = (on: boolean) => {
    setError(null);
    if (!on) {
      setProgress(null);
      store.updateSettings({ speakerDiarization: false });
      return;
    }
    setPreparing(true);
    setProgress(PREPARING);
    const started = Date.now();
    invoke("prepare_diarization_engine").then(
      async () => {
        const left = MIN_PREPARING_MS - (Date.now() - started);
        if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
        store.updateSettings({ speakerDiarization: true });
        if (!mounted.current) return;
        setProgress(null);
        setPreparing(false);
      },
      () => {
        store.updateSettings({ speakerDiarization: false });
        if (!mounted.current) return;
        setProgress(null);
        setPreparing(false);
        setError(SPEAKER_LABELS_FAILED);
      },
    );
  };

  return { preparing, progress, error, notReady: enabled && !preparing && status === "not_ready", toggle };
}
