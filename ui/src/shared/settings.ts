// The settings record of the pages, its defaults per edition, the per-application overrides and
// the lookup of the settings in force for a target application.

import type { EditionConfig } from "./edition";

export interface UiSettings {
  language: string;
  autoSave: boolean;
  showTimestamps: boolean;
  autoCopy: boolean;
  theme: string;
  hotkey: string;
  silenceDetection: boolean;
  iCloudSync: boolean;
  removeFillers: boolean;
  audioDevice: string;
  autoStart: boolean;
  notifications: boolean;
  autoPunctuate: boolean;
  snippetExpansion: boolean;
  globalExpansion: boolean;
  unloadModelWhenIdle: boolean;
  speakerDiarization: boolean;
  speakerCount: number;
  healthcareSpecialty: string;
  spellAddToDictionary: boolean;
  formatLegalCitations: boolean;
  wakeWord: boolean;
  recordingCue: string;
  livePreview: boolean;
  liveTyping: boolean;
  learnFromRetyped: boolean;
  // Stored fields this version does not know travel with the record.
  [unknownField: string]: unknown;
}

export interface AppMode {
  appName: string;
  label: string;
  overrides: Partial<UiSettings>;
  [unknownField: string]: unknown;
}

export const DEFAULT_HOTKEY = "CommandOrControl+Shift+Space";

export const BASE_SETTINGS: Readonly<UiSettings> = Object.freeze({
  language: "en",
  autoSave: true,
  showTimestamps: false,
  autoCopy: false,
  theme: "dark",
  hotkey: DEFAULT_HOTKEY,
  silenceDetection: true,
  iCloudSync: false,
  removeFillers: false,
  audioDevice: "",
  autoStart: false,
  notifications: true,
  autoPunctuate: true,
  snippetExpansion: true,
  globalExpansion: true,
  unloadModelWhenIdle: false,
  speakerDiarization: false,
  speakerCount: 2,
  healthcareSpecialty: "general",
  spellAddToDictionary: false,
  formatLegalCitations: true,
  wakeWord: false,
  recordingCue: "off",
  livePreview: true,
  liveTyping: false,
  learnFromRetyped: false,
});

export function editionDefaults(edition: EditionConfig): UiSettings {
  return { ...BASE_SETTINGS, ...edition.defaultSettingsOverrides };
}

const RETIRED_KEYS = ["aiPolish", "aiPolishModel"];
const NEVER_OVERRIDDEN = ["language", ...RETIRED_KEYS];

function without<T extends object>(record: T, keys: readonly string[]): T {
  const copy = { ...record } as Record<string, unknown>;
  for (const key of keys) delete copy[key];
  return copy as T;
}

export function withoutRetiredKeys<T extends object>(settings: T): T {
  return without(settings, RETIRED_KEYS);
}

export function cleanOverrides<T extends object>(overrides: T): T {
  return without(overrides, NEVER_OVERRIDDEN);
}

// A mode named like the left side also applies to applications reported as one of its aliases;
// never the other way round.
const APP_ALIASES: ReadonlyMap<string, readonly string[]> = new Map([
  ["visualstudiocode", ["code"]],
  ["microsoftword", ["winword", "word"]],
  ["microsoftoutlook", ["outlook", "olk"]],
  ["microsoftteams", ["teams", "msteams", "ms-teams"]],
  ["terminal", ["windowsterminal", "wt"]],
  ["messages", ["imessage"]],
]);

const EXE_SUFFIX = /\.exe$/;
const NOT_KEY_CHARACTER = /[^a-z0-9]/g;

export function appNameKey(name: string): string {
  return name.toLowerCase().replace(EXE_SUFFIX, "").replace(NOT_KEY_CHARACTER, "");
}

export function modeMatchesApp(modeName: string, appName: string): boolean {
  const modeKey = appNameKey(modeName);
  const appKey = appNameKey(appName);
  if (modeKey === "" || appKey === "") return false;
  if (modeKey === appKey) return true;
  return (APP_ALIASES.get(modeKey) ?? []).some((alias) => appNameKey(alias) === appKey);
}

export function effectiveSettings(settings: UiSettings, modes: readonly AppMode[], appName?: string | null): UiSettings {
  if (!appName) return settings;
  const mode = modes.find((candidate) => modeMatchesApp(String(candidate.appName ?? ""), appName));
  if (!mode) return settings;
  return { ...settings, ...cleanOverrides(mode.overrides ?? {}) };
}

// A whole number from 2 to 6, else not given.
export function speakerCountArg(n: unknown): number | null {
  return typeof n === "number" && Number.isInteger(n) && n >= 2 && n <= 6 ? n : null;
}
