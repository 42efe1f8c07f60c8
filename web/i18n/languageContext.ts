// The current interface language and its lookup, provided by the shell to every screen.
import { createContext } from "preact";
import { useCallback, useContext, useMemo, useState } from "preact/hooks";
import type { LanguageCode } from "./languages";
import { browserStorage, type KeyValueStorage } from "../storage/localStorage";
import { loadStoredLanguage, saveStoredLanguage } from "./storedLanguage";
import { StringTable, type StringKey } from "./strings";

export interface LanguageContextValue {
  lang: LanguageCode;
  setLang: (code: LanguageCode) => void;
  t: (key: StringKey) => string;
}

/** Plain lookup: the table is complete in every language, so there is no fallback. */
export function translator(lang: LanguageCode): (key: StringKey) => string {
  return (key) => StringTable[key][lang];
}

/** What screens see when no shell provides a language: English, and a choice that does nothing. */
const defaultLanguageContext: LanguageContextValue = {
  lang: "en",
  setLang: () => {},
  t: translator("en"),
};

export const LanguageContext = createContext<LanguageContextValue>(defaultLanguageContext);

export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}

/**
 * The shell's language state: read from storage once when the shell is created, stored again on
 * every change. The storage is fixed for the life of the component.
 */
export function useLanguageState(storage: KeyValueStorage = browserStorage): LanguageContextValue {
  const [store] = useState(() => storage);
  const [lang, setLangState] = useState(() => loadStoredLanguage(store));
  const setLang = useCallback(
    (code: LanguageCode) => {
      setLangState(code);
      saveStoredLanguage(code, store);
    },
    [store],
  );
  return useMemo(() => ({ lang, setLang, t: translator(lang) }), [lang, setLang]);
}
