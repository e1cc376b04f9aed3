// The page store: the pages' in-memory state with named operations; five members are kept in
// web storage under the edition's key, written whole after every operation.

import { compareText } from "./collation";
import { currentEdition, type EditionConfig } from "./edition";
import { readKey, writeKey, type KeyValueStorage } from "./web_storage";
import {
  cleanOverrides,
  editionDefaults,
  effectiveSettings,
  withoutRetiredKeys,
  type AppMode,
  type UiSettings,
} from "./settings";

export interface DictionaryTerm {
  id: string;
  term: string;
  [field: string]: unknown;
}

export interface ExpanderSnippet {
  id: string;
  trigger: string;
  [field: string]: unknown;
}

export interface PageState {
  transcriptionHistory: unknown[];
  settings: UiSettings;
  appModes: AppMode[];
  hasCompletedOnboarding: boolean;
  hasCompletedTour: boolean;
  dictionary: DictionaryTerm[];
  expander: ExpanderSnippet[];
  restartAfterRestore: boolean;
  [storedMember: string]: unknown;
}

const IN_MEMORY_MEMBERS = ["dictionary", "expander", "restartAfterRestore"];
const RETIRED_STATE_MEMBERS = ["aiPolishOff1685Done"];

function initialState(edition: EditionConfig): PageState {
  return {
    transcriptionHistory: [],
    settings: editionDefaults(edition),
    appModes: [],
    hasCompletedOnboarding: false,
    hasCompletedTour: false,
    dictionary: [],
    expander: [],
    restartAfterRestore: false,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function loadedModes(value: unknown): AppMode[] {
  if (!Array.isArray(value)) return [];
  return value.map((mode) => {
    const record = isObject(mode) ? mode : {};
    return { ...record, overrides: cleanOverrides(isObject(record.overrides) ? record.overrides : {}) } as AppMode;
  });
}

// The stored item merged over the initial state; an unreadable item or another version keeps
// the initial state (and is overwritten at the next change).
export function loadPageState(storage: KeyValueStorage, edition: EditionConfig = currentEdition): PageState {
  const state = initialState(edition);
  const text = readKey(storage, edition.storageKey);
  if (text === null) return state;
  let item: unknown;
  try {
    item = JSON.parse(text);
  } catch {
    console.error(`[Store] The stored settings under ${edition.storageKey} are not readable; starting from defaults`);
    return state;
  }
  if (!isObject(item)) return state;
  if (typeof item.version === "number" && item.version !== 0) {
    console.error(`[Store] Stored settings of version ${item.version} are not loaded; starting from defaults`);
    return state;
  }
  const stored = isObject(item.state) ? item.state : {};
  for (const [member, value] of Object.entries(stored)) {
    if (!IN_MEMORY_MEMBERS.includes(member)) state[member] = value;
  }
  state.settings = withoutRetiredKeys({
    ...editionDefaults(edition),
    ...(isObject(stored.settings) ? stored.settings : {}),
  });
  state.appModes = loadedModes(stored.appModes);
  for (const member of RETIRED_STATE_MEMBERS) delete state[member];
  if (!Array.isArray(state.transcriptionHistory)) state.transcriptionHistory = [];
  return state;
}

const byTerm = (a: DictionaryTerm, b: DictionaryTerm) => compareText(String(a.term), String(b.term));
const byTrigger = (a: ExpanderSnippet, b: ExpanderSnippet) => compareText(String(a.trigger), String(b.trigger));

export type PageStore = ReturnType<typeof createPageStore>;

export function createPageStore(storage: KeyValueStorage, edition: EditionConfig = currentEdition) {
  let state = loadPageState(storage, edition);
  const listeners = new Set<() => void>();

  function persist(): void {
    const persisted = {
      transcriptionHistory: state.transcriptionHistory,
      settings: state.settings,
      appModes: state.appModes,
      hasCompletedOnboarding: state.hasCompletedOnboarding,
      hasCompletedTour: state.hasCompletedTour,
    };
    writeKey(storage, edition.storageKey, JSON.stringify({ state: persisted, version: 0 }));
  }

  function change(next: Partial<PageState>): void {
    state = { ...state, ...next };
    persist();
    for (const listener of [...listeners]) listener();
  }

  return {
    getState: (): PageState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    effectiveSettingsFor: (appName?: string | null): UiSettings => effectiveSettings(state.settings, state.appModes, appName),

    updateSettings: (partial: Partial<UiSettings>) => change({ settings: { ...state.settings, ...partial } }),
    setHasCompletedOnboarding: (done: boolean) => change({ hasCompletedOnboarding: done }),
    setHasCompletedTour: (done: boolean) => change({ hasCompletedTour: done }),
    setAppModes: (modes: AppMode[]) => change({ appModes: [...modes] }),
    addAppMode: (mode: AppMode) =>
      change({ appModes: [...state.appModes.filter((m) => m.appName !== mode.appName), mode] }),
    updateAppMode: (appName: string, mode: AppMode) =>
      change({ appModes: state.appModes.map((m) => (m.appName === appName ? mode : m)) }),
    removeAppMode: (appName: string) => change({ appModes: state.appModes.filter((m) => m.appName !== appName) }),
    setDictionary: (terms: DictionaryTerm[]) => change({ dictionary: [...terms] }),
    addDictionaryTerm: (term: DictionaryTerm) => change({ dictionary: [...state.dictionary, term].sort(byTerm) }),
    updateDictionaryTerm: (term: DictionaryTerm) =>
      change({ dictionary: state.dictionary.map((t) => (t.id === term.id ? term : t)).sort(byTerm) }),
    removeDictionaryTerm: (id: string) => change({ dictionary: state.dictionary.filter((t) => t.id !== id) }),
    setExpander: (snippets: ExpanderSnippet[]) => change({ expander: [...snippets] }),
    addExpanderSnippet: (snippet: ExpanderSnippet) =>
      change({ expander: [...state.expander, snippet].sort(byTrigger) }),
    updateExpanderSnippet: (snippet: ExpanderSnippet) =>
      change({ expander: state.expander.map((s) => (s.id === snippet.id ? snippet : s)).sort(byTrigger) }),
    removeExpanderSnippet: (id: string) => change({ expander: state.expander.filter((s) => s.id !== id) }),
    setRestartAfterRestore: (restart: boolean) => change({ restartAfterRestore: restart }),
  };
}
