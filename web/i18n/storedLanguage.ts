// The remembered interface language: best effort, so storage trouble never blocks the page.
import { browserStorage, type KeyValueStorage } from "../storage/localStorage";
import { isLanguageCode, type LanguageCode } from "./languages";

const languageStorageKey = "ear-training-ui-lang";

const defaultLanguage: LanguageCode = "en";

/** The stored code when it is exactly one of the three; anything else, or a failing read, gives English. */
export function loadStoredLanguage(storage: KeyValueStorage = browserStorage): LanguageCode {
  try {
    const stored = storage.getItem(languageStorageKey);
    return isLanguageCode(stored) ? stored : defaultLanguage;
  } catch {
    return defaultLanguage;
  }
}

/** Stores the bare code; a failing write only loses the choice for the next load. */
export function saveStoredLanguage(code: LanguageCode, storage: KeyValueStorage = browserStorage): void {
  try {
    storage.setItem(languageStorageKey, code);
  } catch {
    // The language still applies for the rest of the run.
  }
}
