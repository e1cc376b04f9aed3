// The live tables of two built-in guides: the spoken commands with the user's own voice
// commands, and the keys.

import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { KeyCaps } from "../../shared/components";
import { hotkeyLabels } from "../../shared/format";
import { SPOKEN_COMMANDS, sayCell } from "./command_reference";
import { helpLinks } from "./help_links";

interface UserVoiceCommand {
  id: string;
  phrase: string;
  steps: unknown;
  enabled: boolean;
}

export function SpokenCommandTables() {
  const [commands, setCommands] = useState<UserVoiceCommand[]>([]);
  const [keyNames, setKeyNames] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    invoke<UserVoiceCommand[]>("list_voice_commands").then((list) => setCommands(Array.isArray(list) ? list : []), () => setCommands([]));
    invoke<{ id: string; label: string }[]>("voice_command_keys").then(
      (keys) => setKeyNames(new Map((Array.isArray(keys) ? keys : []).map((key) => [key.id, key.label]))),
      () => setKeyNames(new Map()),
    );
  }, []);
  return (
    <>
      <table class="help-table">
        <thead>
          <tr>
            <th>Say</th>
            <th>Inserts</th>
          </tr>
        </thead>
        <tbody>
          {SPOKEN_COMMANDS.map((group) => [
            <tr key={group.title} class="help-table-group">
              <th colSpan={2} scope="rowgroup">{group.title}</th>
            </tr>,
            ...group.rows.map((row) => (
              <tr key={`${group.title}-${row.say[0]}`}>
                <td>{sayCell(row)}</td>
                <td>
                  {row.symbol ? <code>{row.symbol}</code> : null}
                  {row.symbol && row.note ? " " : null}
                  {row.note ?? null}
                </td>
              </tr>
            )),
          ])}
        </tbody>
      </table>
      <h2 id="h-your-voice-commands">Your voice commands</h2>
      <p>
        Make your own in Settings, then Voice Commands: a phrase such as "sign off" that inserts a closing, presses Return and adds your
        name. Say the phrase on its own, as the whole dictation, with the dictation shortcut. Inside a longer dictation it stays text.
        Commands only insert text and press keys; they never open apps, websites or files.
      </p>
      {commands.length === 0 ? (
        <p>You have not made any yet.</p>
      ) : (
        <table class="help-table">
          <thead>
            <tr>
              <th>Say</th>
              <th>Does</th>
            </tr>
          </thead>
          <tbody>
            {commands.map((command) => (
              <tr key={command.id}>
                <td>
                  "{command.phrase}"{command.enabled ? "" : " (off)"}
                </td>
                <td>{helpLinks.describeSteps(command.steps, keyNames)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

const KEY_ROWS: readonly [string[] | null, string, string][] = [
  [null, "Any app", "Start or stop dictation, then paste where you were typing"],
  [["Ctrl", "Shift", "V"], "Any app", "Open Quick Recall to paste a recent dictation"],
  [["Space"], "Home view", "Start or stop recording, when no sheet or control has focus"],
  [["esc"], "Main window", "Back to Home, or hide the window from Home"],
  [["↑", "↓", "↩"], "Quick Recall", "Move the selection and paste it"],
  [["Ctrl", "F"], "Help", "Search the guides"],
];

export function KeysTable({ hotkey }: { hotkey: string }) {
  return (
    <>
      <table class="help-table">
        <thead>
          <tr>
            <th>Keys</th>
            <th>Where</th>
            <th>What</th>
          </tr>
        </thead>
        <tbody>
          {KEY_ROWS.map(([keys, where, what]) => (
            <tr key={what}>
              <td>
                <KeyCaps labels={keys ?? hotkeyLabels(hotkey)} />
              </td>
              <td>{where}</td>
              <td>{what}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p>Change the dictation shortcut in Settings, General.</p>
    </>
  );
}
