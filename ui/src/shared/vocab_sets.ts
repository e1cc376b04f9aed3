// The user's vocabulary sets, kept current in every view that shows or switches them.

import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "./backend";
import { useBackendEvent } from "./backend_hooks";
import { errorText } from "./format";

export interface VocabSet {
  name: string;
  active: boolean;
  term_count: number;
}

export const VOCAB_SETS_CHANGED_EVENT = "vocab-sets-changed";
export const SET_NAME_LIMIT = 60;

export interface VocabSetList {
  sets: VocabSet[];
  error: string | null;
  reload: () => void;
  setActive: (name: string, active: boolean) => void;
}

export function withSetActive(sets: readonly VocabSet[], name: string, active: boolean): VocabSet[] {
  return sets.map((set) => (set.name === name ? { ...set, active } : set));
}

export function useVocabSets(): VocabSetList {
  const [sets, setSets] = useState<VocabSet[]>([]);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  // Only the newest load's answer counts.
  const loads = useRef(0);

  const reload = useCallback(() => {
    const ticket = ++loads.current;
    invoke<VocabSet[]>("list_vocab_sets").then(
      (answer) => {
        if (!mounted.current || ticket !== loads.current) return;
        setSets(answer);
      },
      (failure) => {
        if (mounted.current && ticket === loads.current) setError(errorText(failure));
      },
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    reload();
    return () => {
      mounted.current = false;
    };
  }, [reload]);
  useBackendEvent(VOCAB_SETS_CHANGED_EVENT, reload);

  const setActive = useCallback(
    (name: string, active: boolean) => {
      // The list shows the new state at once; a refusal reloads what the back end holds.
      loads.current += 1;
      setError(null);
      setSets((current) => withSetActive(current, name, active));
      invoke("set_vocab_set_active", { name, active }).catch((failure) => {
        if (!mounted.current) return;
        setError(errorText(failure));
        reload();
      });
    },
    [reload],
  );

  return { sets, error, reload, setActive };
}
