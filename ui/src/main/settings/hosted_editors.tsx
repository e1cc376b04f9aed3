// The editors the Settings window hosts but does not own: the voice-command editor of the Voice
// Commands tab and the vocabulary-set list behind the General tab's set rows. They are connected
// here, in one place; while one is not connected, its place in the window stays empty.

import type { ComponentType } from "preact";
import { SettingsRow, ToggleSwitch } from "../../shared/components";
import { formatCount } from "../../shared/format";
import { termCountText } from "./settings_texts";

export interface VoiceCommandEditorProps {
  // Closes Settings and opens the Text Shortcuts window.
  onOpenShortcuts: () => void;
}

export interface VocabSet {
  name: string;
  active: boolean;
  term_count?: number;
}

export interface VocabSetList {
  sets: VocabSet[];
  error: string | null;
  reload: () => void;
  setActive: (name: string, active: boolean) => void;
}

export interface HostedEditors {
  VoiceCommandEditor: ComponentType<VoiceCommandEditorProps> | null;
  useVocabSets: (() => VocabSetList) | null;
}

export const hostedEditors: HostedEditors = {
  VoiceCommandEditor: null,
  useVocabSets: null,
};

export function VoiceCommandsTab({ onOpenShortcuts }: VoiceCommandEditorProps) {
  const Editor = hostedEditors.VoiceCommandEditor;
  return Editor ? <Editor onOpenShortcuts={onOpenShortcuts} /> : null;
}

export function VocabularySetRows({ onOpenSets }: { onOpenSets: () => void }) {
  const useVocabSets = hostedEditors.useVocabSets;
  return useVocabSets ? <SetRows useVocabSets={useVocabSets} onOpenSets={onOpenSets} /> : null;
}

function SetRows({ useVocabSets, onOpenSets }: { useVocabSets: () => VocabSetList; onOpenSets: () => void }) {
  const { sets, error, setActive } = useVocabSets();
  return (
    <>
      {sets.length > 0 ? (
        <SettingsRow title="Vocabulary sets" help="vocabulary-sets" line="Word lists per matter or client. Only sets that are on are used." />
      ) : (
        <SettingsRow
          title="Vocabulary sets"
          help="vocabulary-sets"
          line="Group names and terms per matter or client, then switch them on and off. Create a set in the Personal Dictionary."
        >
          <button type="button" class="mt-button" onClick={onOpenSets}>
            Create a Set
          </button>
        </SettingsRow>
      )}
      {sets.map((set) => (
        <SettingsRow key={set.name} title={set.name} line={termCountText(set.term_count, formatCount)}>
          <ToggleSwitch checked={set.active} onChange={(next) => setActive(set.name, next)} label={`Use ${set.name}`} />
        </SettingsRow>
      ))}
      {error ? <p class="mt-settings-note mt-error-text">{error}</p> : null}
    </>
  );
}
