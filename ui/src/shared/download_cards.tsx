// The cards of background downloads and the hook that keeps their list.

import { useEffect, useRef, useState } from "preact/hooks";
import { useBackendEvent } from "./backend_hooks";
import {
  DONE_CARD_MS,
  downloadCanRetry,
  downloadFootnote,
  downloadHeadline,
  downloadPercent,
  nextDownloadList,
  type DownloadList,
  type ModelDownloadProgress,
} from "./downloads";

export function useBackgroundDownloads(): DownloadList {
  const [list, setList] = useState<DownloadList>(() => new Map());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(
    () => () => {
      for (const timer of timers.current.values()) clearTimeout(timer);
    },
    [],
  );
  useBackendEvent<ModelDownloadProgress>("model-download-progress", (payload) => {
    setList((current) => nextDownloadList(current, payload));
    if (payload.background !== true || !payload.kind || payload.state !== "done") return;
    const kind = payload.kind;
    clearTimeout(timers.current.get(kind));
    timers.current.set(
      kind,
      setTimeout(() => {
        timers.current.delete(kind);
        setList((current) => {
          if (current.get(kind)?.state !== "done") return current;
          const next = new Map(current);
          next.delete(kind);
          return next;
        });
      }, DONE_CARD_MS),
    );
  });
  return list;
}

export function ProgressBar({ percent }: { percent: number | null }) {
  return (
    <div class={`mt-bar${percent === null ? " indeterminate" : ""}`}>
      <div class="mt-bar-fill" style={percent === null ? {} : { width: `${Math.max(1, percent)}%` }} />
    </div>
  );
}

export function DownloadCards({
  downloads,
  onRetry,
  compact = false,
  kinds,
}: {
  downloads: DownloadList;
  onRetry: (kind: string) => void;
  compact?: boolean;
  kinds?: string[];
}) {
  const shown = [...downloads.entries()].filter(([kind]) => !kinds || kinds.includes(kind));
  if (shown.length === 0) return null;
  return (
    <div class={`mt-download-cards${compact ? " compact" : ""}`} aria-live="polite">
      {shown.map(([kind, payload]) => {
        const percent = downloadPercent(payload);
        const active = payload.state === "downloading" || payload.state === "verifying" || !payload.state;
        return (
          <div key={kind} class="mt-download-card" data-kind={kind}>
            <div class="mt-download-headline">
              <span>{downloadHeadline(payload)}</span>
              {active && percent !== null ? <span class="mt-download-percent">{percent}%</span> : null}
            </div>
            {active ? <ProgressBar percent={percent} /> : null}
            <div class="mt-download-line">{downloadFootnote(payload)}</div>
            {downloadCanRetry(payload) ? (
              <button type="button" class="mt-button" onClick={() => onRetry(kind)}>
                Retry
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
