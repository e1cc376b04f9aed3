// Hooks over the bridge and the page store that the views share.

import { useEffect, useRef, useState } from "preact/hooks";
import { listen } from "./backend";

// Subscribes while the view is shown; a subscription that completes after the view went away is
// released at once.
export function useBackendEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let ended = false;
    let release: (() => void) | null = null;
    listen<T>(event, (e) => latest.current(e.payload)).then(
      (unlisten) => {
        if (ended) unlisten();
        else release = unlisten;
      },
      () => undefined,
    );
    return () => {
      ended = true;
      release?.();
    };
  }, [event]);
}

export function useSubscribed<S, T>(source: { getState(): S; subscribe(listener: () => void): () => void }, select: (state: S) => T): T {
  const [value, setValue] = useState(() => select(source.getState()));
  const selectRef = useRef(select);
  selectRef.current = select;
  useEffect(() => {
    const update = () => setValue(() => selectRef.current(source.getState()));
    update();
    return source.subscribe(update);
  }, [source]);
  return value;
}

export function useInterval(callback: () => void, ms: number | null): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (ms === null) return;
    const timer = setInterval(() => latest.current(), ms);
    return () => clearInterval(timer);
  }, [ms]);
}
