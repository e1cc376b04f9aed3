// Per-application modes as the Per-App tab edits them: the offered overrides, what a switch
// shows, a new mode from the add form.

import type { AppMode, UiSettings } from "../../shared/settings";

export type OverrideKey = "removeFillers" | "autoPunctuate";

export interface OfferedOverride {
  key: OverrideKey;
  label: string;
  description: string;
}

export const OFFERED_OVERRIDES: readonly OfferedOverride[] = [
  { key: "removeFillers", label: "Remove fillers", description: `Remove "um", "uh", etc.` },
  { key: "autoPunctuate", label: "Auto-punctuate", description: "Fix capitalization and periods" },
];

export const APP_MODE_SUGGESTIONS = [
  "Mail", "Microsoft Outlook", "Slack", "Messages", "Notes", "Microsoft Word", "Pages", "TextEdit", "Notion",
  "Visual Studio Code", "Cursor", "Xcode", "Terminal", "iTerm2", "Zoom", "Microsoft Teams", "Discord",
];

const hasOwn = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

// Only the offered keys count; others a record may carry are kept but not counted.
export function overrideCountText(mode: AppMode, format: (n: number) => string): string {
  const overrides = mode.overrides ?? {};
  const n = OFFERED_OVERRIDES.filter((offered) => hasOwn(overrides, offered.key)).length;
  return `${format(n)}${n === 1 ? " override" : " overrides"}`;
}

export function shownOverride(mode: AppMode, settings: UiSettings, key: OverrideKey): { value: boolean; overridden: boolean } {
  const overrides = mode.overrides ?? {};
  if (hasOwn(overrides, key)) return { value: overrides[key] === true, overridden: true };
  return { value: settings[key] === true, overridden: false };
}

// The mode with `key` set to `value`, or without the key when `value` is undefined.
export function withOverride(mode: AppMode, key: OverrideKey, value: boolean | undefined): AppMode {
  const overrides: Partial<UiSettings> = { ...(mode.overrides ?? {}) };
  if (value === undefined) delete overrides[key];
  else overrides[key] = value;
  return { ...mode, overrides };
}

export function newAppMode(name: string, label: string): AppMode | null {
  const appName = name.trim();
  if (appName === "") return null;
  return { appName, label: label.trim() || appName, overrides: {} };
}
