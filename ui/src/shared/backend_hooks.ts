// Hooks over the bridge and the page store that the views share.

import { useEffect, useRef, useState } from "preact/hooks";
import { listen } from "./backend";
import type { DragDropEvent } from "./bridge_types";

// Holds a subscription while the view is shown; one that completes after the view went away is
// released at once.
function useHeldSubscription<T>(
  key: string,
  subscribe: (deliver: (value: T) => void) => Promise<() => void>,
  handler: (value: T) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let ended = false;
    let release: (() => void) | null = null;
    subscribe((value) => latest.current(value)).then(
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
  }, [key]);
}

export function useBackendEvent<T>(event: string, handler: (payload: T) => void): void {
  useHeldSubscription<T>(event, (deliver) => listen<T>(event, (e) => deliver(e.payload)), handler);
}

// Files dragged over and dropped on the page's own window.
export function useDragDrop(handler: (event: DragDropEvent) => void): void {
  useHeldSubscription<DragDropEvent>("drag-drop", (deliver) => window.marrowtindle.window.onDragDrop(deliver), handler);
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
