// How the hot keys reach the program on this desktop, shown under the recording shortcut: on
// desktops that keep keys to themselves, either the desktop's shortcut portal binds them, or the
// user binds a key to the program's command in the desktop's keyboard settings.

import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { SettingsRow } from "../../shared/components";
import { shortProductName } from "../../shared/edition";
import { errorText, hotkeyLabels } from "../../shared/format";

export interface HotkeyAction {
  id: string;
  description: string;
  chord: string;
  trigger: string | null;
  command: string;
  swayLine: string;
  hyprlandLine: string;
}

export interface HotkeyRoads {
  road: "own" | "portal" | "binding";
  // Why typed triggers cannot work in other apps here; null where they can.
  typedKeysNote: string | null;
  // Why no overlay shows a take on this desktop; null where it does.
  overlayNote: string | null;
  actions: HotkeyAction[];
}

const COPIED_MS = 2000;

// Whether the recording key reaches the program from other apps: it hears its own chords, or
// the desktop reports a key bound to the action. Unknown counts as not.
export function hotkeyReachesOtherApps(roads: HotkeyRoads | null): boolean {
  if (!roads) return false;
  if (roads.road === "own") return true;
  return roads.actions.some((action) => action.id === "toggle-recording" && action.trigger !== null);
}

// Read once when the tab opens; null until then, and when it cannot be read.
export function useHotkeyRoads(): HotkeyRoads | null {
  const [roads, setRoads] = useState<HotkeyRoads | null>(null);
  useEffect(() => {
    let current = true;
    invoke<HotkeyRoads>("get_hotkey_roads").then(
      (answer) => current && setRoads(answer),
      (error) => console.error("[Settings] Could not read how the hot keys work:", errorText(error)),
    );
    return () => void (current = false);
  }, []);
  return roads;
}

async function copyText(text: string): Promise<boolean> {
  try {
    await window.marrowtindle.clipboard.writeText(text);
    return true;
  } catch {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      return false;
    }
  }
}

// The program's chord ("CommandOrControl+Shift+Space") as this desktop writes keys: "Ctrl+Shift+Space".
const chordText = (chord: string) => hotkeyLabels(chord).join("+");

function CommandToBind({ action }: { action: HotkeyAction }) {
  const [copied, setCopied] = useState<boolean | null>(null);
  const copy = async () => {
    setCopied(await copyText(action.command));
    setTimeout(() => setCopied(null), COPIED_MS);
  };
  return (
    <li class="mt-hotkey-command">
      <div>
        {action.description} ({chordText(action.chord)}):
      </div>
      <code>{action.command}</code>{" "}
      <button type="button" class="mt-button" onClick={copy} aria-label={`Copy the command: ${action.description}`}>
        {copied === true ? "Copied" : "Copy"}
      </button>
      {copied === false ? <span class="mt-error-text"> Could not copy. Select the command and copy it.</span> : null}
      <details>
        <summary>sway and Hyprland</summary>
        <div>
          sway: <code>{action.swayLine}</code>
        </div>
        <div>
          Hyprland: <code>{action.hyprlandLine}</code>
        </div>
      </details>
    </li>
  );
}

export function HotkeyRoadRow({ roads }: { roads: HotkeyRoads | null }) {
  if (!roads || roads.road === "own") return null;
  if (roads.road === "portal") {
    const keys = roads.actions.map((action) => `${action.description}: ${action.trigger ?? chordText(action.chord)}`).join(". ");
    return (
      <SettingsRow
        title="Hot keys on this desktop"
        line={`Your desktop binds the hot keys for ${shortProductName()} and may ask you once. You can change them in its keyboard settings. ${keys}.`}
      />
    );
  }
  return (
    <SettingsRow
      title="Hot keys on this desktop"
      line={
        <>
          This desktop lets no app take keys of its own. In your desktop's keyboard settings, add a shortcut that runs each
          command:
          <ul class="mt-hotkey-commands">
            {roads.actions.map((action) => (
              <CommandToBind key={action.id} action={action} />
            ))}
          </ul>
        </>
      }
    />
  );
}

export function OverlayNoteRow({ roads }: { roads: HotkeyRoads | null }) {
  if (!roads?.overlayNote) return null;
  return <SettingsRow title="Recording overlay" line={roads.overlayNote} />;
}
