// The plugin operations the pages call, each a back-end command "plugin:<plugin>|<operation>"
// that the back end allows or refuses by the calling window. Window operations always act on the
// caller's own window.

import type {
  AppFacts,
  BackendEvent,
  ClipboardText,
  CurrentWindow,
  Dialogs,
  DesktopNotifications,
  DragDropEvent,
  LaunchAtLogin,
  NotificationPermissionState,
  Paths,
  ProcessControl,
  Shell,
  UpdateDownloadEvent,
  Updater,
} from "../shared/bridge_types";

// The back end's event that carries the window's drag-and-drop.
export const DRAG_DROP_EVENT = "window-drag-drop";
// The back end's event that carries an update download's progress to the window that asked.
export const UPDATER_PROGRESS_EVENT = "updater-download-progress";

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
type Listen = <T>(event: string, handler: (event: BackendEvent<T>) => void) => Promise<() => void>;

export interface PluginApi {
  window: CurrentWindow;
  dialog: Dialogs;
  app: AppFacts;
  path: Paths;
  clipboard: ClipboardText;
  notification: DesktopNotifications;
  shell: Shell;
  autostart: LaunchAtLogin;
  process: ProcessControl;
  updater: Updater;
}

export function createPluginApi(invoke: Invoke, listen: Listen): PluginApi {
  const windowCall =
    <T = void>(operation: string) =>
    () =>
      invoke<T>(`plugin:window|${operation}`);
  const messageCall =
    <T>(operation: string) =>
    (message: string, options: Record<string, unknown> = {}) =>
      invoke<T>(`plugin:dialog|${operation}`, { ...options, message: String(message) });

  return Object.freeze({
    window: Object.freeze({
      show: windowCall("show"),
      hide: windowCall("hide"),
      minimize: windowCall("minimize"),
      setFocus: windowCall("set_focus"),
      isVisible: windowCall<boolean>("is_visible"),
      isMinimized: windowCall<boolean>("is_minimized"),
      isFocused: windowCall<boolean>("is_focused"),
      startDragging: windowCall("start_dragging"),
      onDragDrop: (handler: (event: DragDropEvent) => void) =>
        listen<DragDropEvent>(DRAG_DROP_EVENT, (event) => handler(event.payload)),
    }),
    dialog: Object.freeze({
      open: (options = {}) => invoke<string | string[] | null>("plugin:dialog|open", { ...options }),
      save: (options = {}) => invoke<string | null>("plugin:dialog|save", { ...options }),
      message: messageCall<void>("message"),
      ask: messageCall<boolean>("ask"),
      confirm: messageCall<boolean>("confirm"),
    } satisfies Dialogs),
    app: Object.freeze({ getVersion: () => invoke<string>("plugin:app|version") }),
    path: Object.freeze({
      downloadDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "download" }),
      join: (...parts: string[]) => invoke<string>("plugin:path|join", { paths: parts.map(String) }),
    }),
    clipboard: Object.freeze({
      readText: () => invoke<string>("plugin:clipboard-manager|read_text"),
      writeText: (text: string) => invoke<void>("plugin:clipboard-manager|write_text", { text: String(text) }),
    }),
    notification: Object.freeze({
      isPermissionGranted: () => invoke<boolean>("plugin:notification|is_permission_granted"),
      requestPermission: () => invoke<NotificationPermissionState>("plugin:notification|request_permission"),
      sendNotification: ({ title, body }: { title: string; body?: string }) =>
        invoke<void>("plugin:notification|notify", { title: String(title), body: String(body ?? "") }),
    }),
    shell: Object.freeze({
      open: (address: string) => invoke<void>("plugin:shell|open", { path: String(address) }),
    }),
    autostart: Object.freeze({
      enable: () => invoke<void>("plugin:autostart|enable"),
      disable: () => invoke<void>("plugin:autostart|disable"),
      isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
    }),
    process: Object.freeze({
      relaunch: () => invoke<void>("plugin:process|restart"),
      exit: (code = 0) => invoke<void>("plugin:process|exit", { code }),
    }),
    updater: Object.freeze({
      check: () => invoke("plugin:updater|check"),
      download: async (onEvent: (event: UpdateDownloadEvent) => void) => {
        const stop = await listen<UpdateDownloadEvent>(UPDATER_PROGRESS_EVENT, (event) => onEvent(event.payload));
        try {
          await invoke<void>("plugin:updater|download");
        } finally {
          stop();
        }
      },
      install: () => invoke<void>("plugin:updater|install"),
    } satisfies Updater),
  });
}
