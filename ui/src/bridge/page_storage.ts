// The window's copy of the web storage the back end keeps. The copy is loaded once the window's
// event stream is open (so no change another window makes afterwards can be missed), and again
// after the stream was lost. Changes are sent in order, gathered while one send is on its way.
// Values are never written to the console.

import type { PageStorage } from "../shared/bridge_types";

// One change: a key set (value a text), removed (value null), or everything cleared (key null).
export interface StorageChange {
  key: string | null;
  value: string | null;
}

// What the back end passes to the other windows: its changes, numbered.
export interface StorageChangeEvent {
  sequence: number;
  changes: StorageChange[];
}

interface StorageSnapshot {
  sequence: number;
  items: Record<string, string>;
}

// The back end refuses a storage larger than this, counted as the UTF-8 bytes of every key and
// value; so does the copy, before anything is sent.
export const STORAGE_LIMIT_BYTES = 5 * 1024 * 1024;

export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface StorageLink {
  storage: PageStorage;
  // The event stream opened (again): load the back end's items.
  streamOpened(): void;
  // The back end could not be reached at start: the copy stays in memory for the page's life.
  unreachable(): void;
  // Another window's changes.
  applyRemote(event: StorageChangeEvent): void;
}

export function createPageStorage(invoke: Invoke): StorageLink {
  const items = new Map<string, string>();
  let bytes = 0;
  let memoryOnly = false;
  let loaded = false;
  // Changes made after the newest snapshot's sequence are all that may still change the copy.
  let sequence = 0;
  let unsent: StorageChange[] = [];
  let sending: StorageChange[] | null = null;
  // The back end's number of this window's newest change of each key (and of its newest clear):
  // another window's older change, arriving later, must not undo it.
  const ownSequence = new Map<string, number>();
  let ownClearSequence = 0;
  let settleReady: () => void = () => {};
  const ready = new Promise<void>((resolve) => {
    settleReady = resolve;
  });

  const entryBytes = (key: string, value: string) => utf8Length(key) + utf8Length(value);

  function put(key: string, value: string): void {
    const old = items.get(key);
    if (old !== undefined) bytes -= entryBytes(key, old);
    items.set(key, value);
    bytes += entryBytes(key, value);
  }

  function drop(key: string): void {
    const old = items.get(key);
    if (old === undefined) return;
    bytes -= entryBytes(key, old);
    items.delete(key);
  }

  function apply(change: StorageChange): void {
    if (change.key === null) {
      items.clear();
      bytes = 0;
    } else if (change.value === null) {
      drop(change.key);
    } else {
      put(change.key, change.value);
    }
  }

  async function send(): Promise<void> {
    while (loaded && !memoryOnly && sending === null && unsent.length > 0) {
      sending = unsent;
      unsent = [];
      try {
        const answer = await invoke<{ sequence: number }>("plugin:storage|write", { changes: sending });
        for (const sent of sending) {
          if (sent.key === null) {
            ownClearSequence = answer.sequence;
            ownSequence.clear();
          } else ownSequence.set(sent.key, answer.sequence);
        }
      } catch (error) {
        console.warn("[Storage] changes did not reach the back end:", String(error));
      }
      sending = null;
    }
  }

  function change(next: StorageChange): void {
    apply(next);
    if (memoryOnly) return;
    unsent.push(next);
    void send();
  }

  async function load(): Promise<void> {
    try {
      const snapshot = await invoke<StorageSnapshot>("plugin:storage|load");
      items.clear();
      bytes = 0;
      for (const [key, value] of Object.entries(snapshot.items)) put(key, value);
      sequence = snapshot.sequence;
      // Own changes the back end may not have yet stay in force over its items.
      for (const pending of [...(sending ?? []), ...unsent]) apply(pending);
      loaded = true;
    } catch (error) {
      if (!loaded) {
        console.warn("[Storage] web storage is not available; this window keeps it in memory:", String(error));
        memoryOnly = true;
      }
    }
    settleReady();
    void send();
  }

  const storage: PageStorage = {
    ready,
    get length() {
      return items.size;
    },
    key(index: number) {
      if (!Number.isInteger(index) || index < 0 || index >= items.size) return null;
      let at = 0;
      for (const key of items.keys()) if (at++ === index) return key;
      return null;
    },
    getItem(key: string) {
      return items.get(String(key)) ?? null;
    },
    setItem(key: string, value: string) {
      const k = String(key);
      const v = String(value);
      const old = items.get(k);
      const grown = bytes - (old === undefined ? 0 : entryBytes(k, old)) + entryBytes(k, v);
      if (grown > STORAGE_LIMIT_BYTES) {
        throw new DOMException("The web storage is full.", "QuotaExceededError");
      }
      change({ key: k, value: v });
    },
    removeItem(key: string) {
      const k = String(key);
      if (items.has(k)) change({ key: k, value: null });
    },
    clear() {
      change({ key: null, value: null });
    },
  };

  return {
    storage,
    streamOpened() {
      if (!memoryOnly) void load();
    },
    unreachable() {
      if (loaded || memoryOnly) return;
      memoryOnly = true;
      console.warn("[Storage] the back end cannot be reached; this window keeps its storage in memory");
      settleReady();
    },
    applyRemote(event: StorageChangeEvent) {
      if (!loaded || event.sequence <= sequence) return;
      sequence = event.sequence;
      if (event.sequence < ownClearSequence) return;
      for (const remote of event.changes) {
        if (remote.key === null) {
          const kept = [...ownSequence].filter(([, at]) => at > event.sequence);
          const values = kept.map(([key]) => [key, items.get(key)] as const);
          apply(remote);
          for (const [key, value] of values) if (value !== undefined) put(key, value);
        } else if ((ownSequence.get(remote.key) ?? 0) < event.sequence) {
          apply(remote);
        }
      }
      // Own changes still on their way were made after these and win over them.
      for (const pending of [...(sending ?? []), ...unsent]) apply(pending);
    },
  };
}
