// The queued push of the whole settings record to the back end (kept for backups), and the
// latest-request ticket that lets a view apply only the newest answer of a slow command.

import type { AppMode, UiSettings } from "./settings";

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type ReadSettingsState = () => { settings: UiSettings; appModes: AppMode[] };

let pushTail: Promise<unknown> = Promise.resolve();

// Each push waits for the one before it and sends the record as it is when its turn comes; a
// failed push does not stop the chain, only its own caller sees the failure.
export function pushSettings(invoke: Invoke, readState: ReadSettingsState): Promise<void> {
  const push = pushTail.then(async () => {
    const { settings, appModes } = readState();
    await invoke("set_backup_settings", { settings: { settings, appModes } });
  });
  pushTail = push.catch(() => undefined);
  return push;
}

export async function pushSettingsThen<T>(
  invoke: Invoke,
  readState: ReadSettingsState,
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  await pushSettings(invoke, readState);
  return invoke<T>(command, args);
}

let latestTicket = 0;

export function takeTicket(): number {
  latestTicket += 1;
  return latestTicket;
}

export function isLatestTicket(ticket: number): boolean {
  return ticket === latestTicket;
}
