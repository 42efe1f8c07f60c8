// Best-effort local storage for every choice the client keeps: a failing read gives nothing, a failing write
// is ignored.

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The web view's local storage, looked up at each use because merely touching it can throw. */
export const browserStorage: KeyValueStorage = {
  getItem: (key) => globalThis.localStorage.getItem(key),
  setItem: (key, value) => globalThis.localStorage.setItem(key, value),
};

/** The parsed JSON value stored under the key; undefined when absent, empty, unreadable or not JSON. */
export function readStoredJson(storage: KeyValueStorage, key: string): unknown {
  try {
    const text = storage.getItem(key);
    if (text === null || text === "") return undefined;
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeStoredJson(storage: KeyValueStorage, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or forbidden storage only loses the remembered choice; the screen keeps working.
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
