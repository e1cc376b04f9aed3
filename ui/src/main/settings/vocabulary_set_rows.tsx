// The General tab's vocabulary-set rows over the shared set list.

import { SettingsRow, ToggleSwitch } from "../../shared/components";
import { formatCount } from "../../shared/format";
import { useVocabSets } from "../../shared/vocab_sets";
import { termCountText } from "./settings_texts";

export function VocabularySetRows({ onOpenSets }: { onOpenSets: () => void }) {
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
