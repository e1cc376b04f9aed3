// The Backup tab's texts and the re-application of the settings a restored backup brings back.

import type { AppMode, UiSettings } from "../../shared/settings";
import { cleanOverrides, withoutRetiredKeys } from "../../shared/settings";
import { COMPUTER_WORD } from "./settings_texts";

// What `get_sync_status` answers, as the tab reads it.
export interface SyncStatus {
  is_available?: boolean;
  backup_path: string | null;
  last_backup: string | null;
  backup_count: number;
  password_protected: boolean;
  last_error: string | null;
  last_error_at: string | null;
  password_error: string | null;
  folder_custom: boolean;
}

// What `restore_backup` answers.
export interface RestoreResult {
  transcriptions: number;
  dictionary: number;
  shortcuts: number;
  learned_corrections: number;
  settings: unknown;
}

// What `get_unfinished_restore` answers when an earlier run's restore did not end.
export interface UnfinishedRestore {
  backup_path: string;
  file_name: string;
  started_at: string;
}

// Sent on the window when the notice of an unfinished restore has gone (restored or dismissed).
export const UNFINISHED_RESTORE_CLEARED_EVENT = "mt-unfinished-restore-cleared";

export function unfinishedRestoreLine(unfinished: UnfinishedRestore): string {
  const at = localTimeText(unfinished.started_at);
  return `The restore of ${unfinished.file_name}${at ? ` started ${at}` : ""} did not finish, so only part of it may be restored. Run it again to complete it.`;
}

export const MIN_BACKUP_PASSWORD_LENGTH = 8;
export const PROTECTED_BACKUP_MESSAGE = "This backup is protected by a backup password. Enter the password to restore it.";
const WRONG_PASSWORD_MESSAGE = "That backup password is not correct for this file.";

// The back end's two sentences about a backup password, compared exactly.
export function isPasswordProblem(error: string): boolean {
  return error === PROTECTED_BACKUP_MESSAGE || error === WRONG_PASSWORD_MESSAGE;
}

const BACKUP_EXTENSION = ".lwb";

export function withBackupExtension(path: string): string {
  return path.toLowerCase().endsWith(BACKUP_EXTENSION) ? path : `${path}${BACKUP_EXTENSION}`;
}

// The text before the last separator; the whole path when there is none or it comes first.
export function folderOfPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut <= 0 ? path : path.slice(0, cut);
}

// A time from the back end in the user's local form; an empty one shows nothing and one that does
// not parse shows as it is.
export function localTimeText(text: string | null | undefined): string {
  if (!text) return "";
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleString();
}

export type CountText = (n: number) => string;

export function folderLine(status: SyncStatus | null): string {
  if (!status?.backup_path) return "No folder found. Choose one to turn on automatic backup.";
  return status.folder_custom ? status.backup_path : `${status.backup_path} (default)`;
}

export function lastBackupLine(status: SyncStatus, count: CountText): string {
  if (!status.last_backup) return "No backup yet.";
  return `${localTimeText(status.last_backup)}, ${count(status.backup_count)} kept in this folder.`;
}

export function failedBackupLine(status: SyncStatus, brand: string): string {
  const at = status.last_error_at ? ` (${localTimeText(status.last_error_at)})` : "";
  return `Last automatic backup failed${at}: ${backupFailureCause(status.last_error ?? "")} ${brand} tries again every hour.`;
}

const BACKUP_FAILED = "Backup failed: ";

// What went wrong in a failed backup: the back end's texts already begin with "Backup failed: ",
// and the tab's own lines say that, so the cause is told once.
export function backupFailureCause(error: string): string {
  return error.startsWith(BACKUP_FAILED) ? error.slice(BACKUP_FAILED.length) : error;
}

// The banner of a backup that failed when the switch was turned on.
export function backupFailedMessage(error: string): string {
  return BACKUP_FAILED + backupFailureCause(error);
}

export function passwordRowTexts(status: SyncStatus | null): { title: string; line: string } {
  if (status?.password_error) {
    return { title: "Backups are paused", line: `${status.password_error} Backups and exports are paused until then.` };
  }
  if (status?.password_protected) {
    return { title: "Backup password is on", line: "New backups and exports open on any computer with this password." };
  }
  return { title: "Backup password is off", line: `Set one to restore your backups on a new or replacement ${COMPUTER_WORD}.` };
}

// The check before `set_backup_password`: a sentence when the two fields cannot be saved.
export function passwordFormProblem(password: string, again: string): string | null {
  if (password.length < MIN_BACKUP_PASSWORD_LENGTH) return `Use a backup password of at least ${MIN_BACKUP_PASSWORD_LENGTH} characters.`;
  if (password !== again) return "The two passwords do not match.";
  return null;
}

function countedPart(n: number, word: string, count: CountText): string {
  return `${count(n)} ${word}${n === 1 ? "" : "s"}`;
}

export function restoredMessage(result: RestoreResult, settingsApplied: boolean, count: CountText): string {
  const parts = [countedPart(result.transcriptions, "transcription", count)];
  if (result.dictionary !== 0) parts.push(countedPart(result.dictionary, "dictionary change", count));
  if (result.shortcuts !== 0) parts.push(countedPart(result.shortcuts, "text shortcut", count));
  if (result.learned_corrections !== 0) parts.push(countedPart(result.learned_corrections, "learned correction", count));
  if (settingsApplied) parts.push("your settings");
  if (parts.length === 1) return `Restored ${parts[0]}`;
  return `Restored ${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

// Settings of this computer that a backup never changes.
const LOCAL_KEYS = ["audioDevice", "autoStart", "iCloudSync", "wakeWord"];

export interface RestoreTarget {
  settings: () => UiSettings;
  updateSettings: (partial: Partial<UiSettings>) => void;
  setAppModes: (modes: AppMode[]) => void;
  // Registers the restored hot key; rejects when it cannot be registered.
  changeShortcut: (accelerator: string) => Promise<unknown>;
  // Set in the healthcare edition: applies a restored specialty.
  applySpecialty: ((specialty: string) => Promise<unknown>) | null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Applies the settings and per-app modes a restored backup carried; true when either was applied.
export async function reapplyRestoredSettings(restored: unknown, target: RestoreTarget): Promise<boolean> {
  if (!isObject(restored)) return false;
  let applied = false;
  if (isObject(restored.settings)) {
    const incoming: Record<string, unknown> = withoutRetiredKeys({ ...restored.settings });
    for (const key of LOCAL_KEYS) delete incoming[key];
    const current = target.settings();
    const hotkey = incoming.hotkey;
    if (typeof hotkey === "string" && hotkey !== "" && hotkey !== current.hotkey) {
      try {
        await target.changeShortcut(hotkey);
      } catch {
        console.warn("Restored shortcut could not be registered, keeping the current one:", hotkey);
        delete incoming.hotkey;
      }
    } else if (typeof hotkey !== "string" || hotkey === "") {
      delete incoming.hotkey;
    }
    const specialty = incoming.healthcareSpecialty;
    target.updateSettings(incoming as Partial<UiSettings>);
    if (target.applySpecialty && typeof specialty === "string" && specialty !== current.healthcareSpecialty) {
      await target.applySpecialty(specialty);
    }
    applied = true;
  }
  if (Array.isArray(restored.appModes)) {
    const modes = restored.appModes
      .filter((mode): mode is Record<string, unknown> => isObject(mode) && typeof mode.appName === "string" && isObject(mode.overrides))
      .map((mode) => ({ ...mode, overrides: cleanOverrides(mode.overrides as object) }) as AppMode);
    target.setAppModes(modes);
    applied = true;
  }
  return applied;
}
