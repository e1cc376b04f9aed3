// The page bridge that the back end puts into every page, as the pages see it.

export interface BackendEvent<T = unknown> {
  event: string;
  payload: T;
}

export type PageFunction = (...args: never[]) => unknown;

// The pages' web storage, kept by the back end (one file per edition). Each window works on its
// own copy, loaded before `ready` settles; a page reads it only after awaiting `ready`. Writes go
// to the back end in order, which passes them to the other windows' copies. When the back end
// cannot be reached the copy lives in memory only. setItem throws a "QuotaExceededError"
// DOMException when the storage would grow past its 5 MiB limit, as a browser's storage does.
export interface PageStorage {
  readonly ready: Promise<void>;
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  clear(): void;
}

// A file dragged over the window: "enter" and "over" while it moves, "leave" when it goes, "drop"
// with the dropped files' paths.
export interface DragDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number } | null;
}

// The page's own window.
export interface CurrentWindow {
  show(): Promise<void>;
  hide(): Promise<void>;
  minimize(): Promise<void>;
  setFocus(): Promise<void>;
  isVisible(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  startDragging(): Promise<void>;
  // Receives the window's drag-and-drop events until the returned function is called.
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void>;
}

export interface DialogFilter {
  name: string;
  extensions: string[]; // without the dot
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string; // ask and confirm
}

export interface Dialogs {
  // The chosen path (a list with `multiple`), or null when cancelled.
  open(options?: OpenDialogOptions): Promise<string | string[] | null>;
  save(options?: SaveDialogOptions): Promise<string | null>;
  message(message: string, options?: MessageDialogOptions): Promise<void>;
  ask(message: string, options?: MessageDialogOptions): Promise<boolean>;
  confirm(message: string, options?: MessageDialogOptions): Promise<boolean>;
}

export interface AppFacts {
  getVersion(): Promise<string>;
}

export interface Paths {
  downloadDir(): Promise<string>;
  join(...parts: string[]): Promise<string>;
}

// The clipboard's plain text (main window only).
export interface ClipboardText {
  readText(): Promise<string>;
  writeText(text: string): Promise<void>;
}

export type NotificationPermissionState = "granted" | "denied" | "default";

export interface DesktopNotifications {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<NotificationPermissionState>;
  sendNotification(notification: { title: string; body?: string }): Promise<void>;
}

export interface Shell {
  // Opens an https or mailto address in the user's own program; other addresses are refused.
  open(address: string): Promise<void>;
}

export interface LaunchAtLogin {
  enable(): Promise<void>;
  disable(): Promise<void>;
  isEnabled(): Promise<boolean>;
}

export interface ProcessControl {
  // Starts the program again and ends this copy.
  relaunch(): Promise<void>;
  exit(code?: number): Promise<void>;
}

// An update the updater found: `body` holds its notes, `rawJson` the server's whole record.
export interface FoundUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

// The download's progress: "Started" with the size when known, "Progress" per received chunk,
// "Finished" once the package is downloaded and its signature checked.
export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Updater {
  check(): Promise<FoundUpdate | null>;
  // Downloads and verifies the last update found.
  download(onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  // Hands the verified package to the system's installer.
  install(): Promise<void>;
}

export interface PageBridge {
  // Calls a back-end command with camelCase arguments; rejects with the command's error text.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  // Receives a back-end event until the returned function is called.
  listen<T = unknown>(event: string, handler: (event: BackendEvent<T>) => void): Promise<() => void>;
  // Names a function of the page that the back end may call with JSON arguments.
  registerPageFunction(name: string, fn: PageFunction): void;

  readonly storage: PageStorage;
  readonly window: CurrentWindow;
  readonly dialog: Dialogs;
  readonly app: AppFacts;
  readonly path: Paths;
  readonly clipboard: ClipboardText;
  readonly notification: DesktopNotifications;
  readonly shell: Shell;
  readonly autostart: LaunchAtLogin;
  readonly process: ProcessControl;
  readonly updater: Updater;
}

declare global {
  interface Window {
    marrowtindle: PageBridge;
  }
}
