// Desktop notifications and the window queries around them, through the bridge's plugins.

import type { CurrentWindow, DesktopNotifications } from "./bridge_types";
import { errorText } from "./format";

async function permissionGranted(notification: DesktopNotifications): Promise<boolean> {
  const page = typeof Notification === "undefined" ? "default" : Notification.permission;
  if (page === "granted") return true;
  if (page === "denied") return false;
  return (await notification.isPermissionGranted()) === true;
}

// Shows a notification when permission is granted; with `ask`, an undecided permission is
// requested first. Failures are logged only. Answers whether it was shown.
export async function showNotification(
  notification: DesktopNotifications,
  title: string,
  body: string,
  ask = false,
  failureLabel = "Notification failed",
): Promise<boolean> {
  try {
    let granted = await permissionGranted(notification);
    if (!granted && ask) granted = (await notification.requestPermission()) === "granted";
    if (!granted) return false;
    await notification.sendNotification({ title, body });
    return true;
  } catch (error) {
    console.error(failureLabel, errorText(error));
    return false;
  }
}

// Whether the page's window is visible, not minimised and focused; a failing query counts as yes.
export async function windowHasAttention(own: CurrentWindow): Promise<boolean> {
  const ask = (query: Promise<boolean>) => query.catch(() => null);
  const [visible, minimized, focused] = await Promise.all([
    ask(own.isVisible()),
    ask(own.isMinimized()),
    ask(own.isFocused()),
  ]);
  return visible !== false && minimized !== true && focused !== false;
}
