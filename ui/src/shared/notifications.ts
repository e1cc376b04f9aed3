// Desktop notifications and the window queries around them, through the bridge's plugins.

import { errorText } from "./format";
import type { Invoke } from "./settings_push";

async function permissionGranted(invoke: Invoke): Promise<boolean> {
  const page = typeof Notification === "undefined" ? "default" : Notification.permission;
  if (page === "granted") return true;
  if (page === "denied") return false;
  return (await invoke<boolean>("plugin:notification|is_permission_granted")) === true;
}

// Shows a notification when permission is granted; with `ask`, an undecided permission is
// requested first. Failures are logged only.
export async function showNotification(invoke: Invoke, title: string, body: string, ask = false): Promise<void> {
  try {
    let granted = await permissionGranted(invoke);
    if (!granted && ask) granted = (await invoke<string>("plugin:notification|request_permission")) === "granted";
    if (granted) await invoke("plugin:notification|notify", { options: { title, body } });
  } catch (error) {
    console.error("Notification failed", errorText(error));
  }
}

// Whether the main window is visible, not minimised and focused; a failing query counts as yes.
export async function windowHasAttention(invoke: Invoke): Promise<boolean> {
  const ask = (operation: string) =>
    invoke<boolean>(`plugin:window|${operation}`, { label: "main" }).catch(() => null);
  const [visible, minimized, focused] = await Promise.all([ask("is_visible"), ask("is_minimized"), ask("is_focused")]);
  return visible !== false && minimized !== true && focused !== false;
}
