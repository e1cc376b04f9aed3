// The main window's own calls through the bridge's window, clipboard, dialog, app and process
// plugins.

import { invoke } from "../shared/backend";

const ignore = () => undefined;
const LABEL = { label: "main" };

export const hideWindow = () => invoke("plugin:window|hide", LABEL).catch(ignore);
export const minimizeWindow = () => invoke("plugin:window|minimize", LABEL).catch(ignore);
export const startDragging = () => invoke("plugin:window|start_dragging", LABEL).catch(ignore);
export const readClipboardText = () => invoke<string | null>("plugin:clipboard-manager|read_text");
export const writeClipboardText = (text: string) => invoke("plugin:clipboard-manager|write_text", { text });
export const appVersion = () => invoke<string>("plugin:app|version");
export const restartProcess = () => invoke("plugin:process|restart");

export function chooseAudioFile(extensions: readonly string[]): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", {
    options: { multiple: false, directory: false, filters: [{ name: "Audio", extensions: [...extensions] }] },
  });
}

// A press of the primary button on a bar, outside its buttons, moves the window.
export function dragFromBar(event: MouseEvent): void {
  if (event.button !== 0) return;
  if (event.target instanceof Element && event.target.closest("button, a, input, select, [role=switch]")) return;
  void startDragging();
}
