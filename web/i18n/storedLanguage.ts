// The remembered interface language: best effort, so storage trouble never blocks the page.
import { isLanguageCode, type LanguageCode } from "./languages";

export const languageStorageKey = "ear-training-ui-lang";

export const defaultLanguage: LanguageCode = "en";

export interface LanguageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The web view's local storage, looked up at each use because merely touching it can throw. */
export const browserLanguageStorage: LanguageStorage = {
  getItem: (key) => globalThis.localStorage.getItem(key),
  setItem: (key, value) => globalThis.localStorage.setItem(key, value),
};

/** The stored code when it is exactly one of the three; anything else, or a failing read, gives English. */
export function loadStoredLanguage(storage: LanguageStorage = browserLanguageStorage): LanguageCode {
  try {
    const stored = storage.getItem(languageStorageKey);
    return isLanguageCode(stored) ? stored : defaultLanguage;
  } catch {
    return defaultLanguage;
  }
}

/** Stores the bare code; a failing write only loses the choice for the next load. */
export function saveStoredLanguage(
  code: LanguageCode,
  storage: LanguageStorage = browserLanguageStorage,
): void {
  try {
    storage.setItem(languageStorageKey, code);
  } catch {
    // The language still applies for the rest of the run.
  }
}
