// The pages' web storage: the bridge's copy kept by the back end when there is one, else memory
// only. Every read and write is guarded: a failing read gives the default, a failing write is
// skipped without a message.

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

interface BridgeStorage extends KeyValueStorage {
  ready?: Promise<unknown>;
}

export function memoryStorage(): KeyValueStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
    removeItem: (key) => void items.delete(key),
  };
}

let pageStorage: KeyValueStorage | null = null;

// The window's storage once the bridge has loaded it; memory when the bridge offers none or it
// cannot be reached.
export async function openPageStorage(): Promise<KeyValueStorage> {
  if (pageStorage) return pageStorage;
  const bridged = (globalThis as { marrowtindle?: { storage?: BridgeStorage } }).marrowtindle?.storage;
  let chosen: KeyValueStorage = memoryStorage();
  if (bridged) {
    try {
      await bridged.ready;
      chosen = bridged;
    } catch (error) {
      console.error("[Storage] The stored page data could not be read; using memory only", error);
    }
  }
  pageStorage ??= chosen;
  return pageStorage;
}

export function readKey(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(storage: KeyValueStorage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Storage full or away: the value lives in the page only.
  }
}

export const ORB_AUTO_PASTE_KEY = "mt-orb-auto-paste";
export const DAILY_SUMMARY_KEY = "mt-daily-summary-date";
export const UPDATE_NOTIFIED_KEY = "mt-update-notified-version";
export const DECODE_SPEED_KEY = "mt.decodeSpeedFactor";
export const LONG_DECODE_KEY = "mt.longDecodeMsPerUnit";

// Auto-paste is off only for "off".
export function orbAutoPasteFrom(storage: KeyValueStorage): boolean {
  return readKey(storage, ORB_AUTO_PASTE_KEY) !== "off";
}

export function readPositiveNumber(storage: KeyValueStorage, key: string): number | null {
  const value = Number(readKey(storage, key) ?? "");
  return Number.isFinite(value) && value > 0 ? value : null;
}
