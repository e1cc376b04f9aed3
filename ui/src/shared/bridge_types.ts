// The page bridge that the back end puts into every page, as the pages see it.

export interface BackendEvent<T = unknown> {
  event: string;
  payload: T;
}

export type PageFunction = (...args: never[]) => unknown;

export interface PageBridge {
  // Calls a back-end command with camelCase arguments; rejects with the command's error text.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  // Receives a back-end event until the returned function is called.
  listen<T = unknown>(event: string, handler: (event: BackendEvent<T>) => void): Promise<() => void>;
  // Names a function of the page that the back end may call with JSON arguments.
  registerPageFunction(name: string, fn: PageFunction): void;
}

declare global {
  interface Window {
    marrowtindle: PageBridge;
  }
}
