// The pages' typed access to the bridge.

import type { BackendEvent, PageFunction } from "./bridge_types";

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return window.marrowtindle.invoke<T>(command, args);
}

export function listen<T = unknown>(
  event: string,
  handler: (event: BackendEvent<T>) => void,
): Promise<() => void> {
  return window.marrowtindle.listen<T>(event, handler);
}

export function registerPageFunction(name: string, fn: PageFunction): void {
  window.marrowtindle.registerPageFunction(name, fn);
}
