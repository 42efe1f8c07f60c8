import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { h } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageContext, useLanguage, useLanguageState } from "./languageContext";
import type { LanguageCode } from "./languages";
import type { KeyValueStorage } from "../storage/localStorage";
import { loadStoredLanguage } from "./storedLanguage";

afterEach(cleanup);

/** A storage that keeps its items in a map, or throws on reads or writes when asked to. */
function memoryStorage(initial: Record<string, string> = {}, fail: { read?: boolean; write?: boolean } = {}) {
  const items = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem(key) {
      if (fail.read) throw new DOMException("denied", "SecurityError");
      return items.get(key) ?? null;
    },
    setItem(key, value) {
      if (fail.write) throw new DOMException("full", "QuotaExceededError");
      items.set(key, value);
    },
  };
  return { storage, items };
}

function Title() {
  const { lang, t, setLang } = useLanguage();
  return h("div", null, [
    h("h1", null, `${lang}: ${t("yourProgress")}`),
    ...(["en", "it", "pt"] as LanguageCode[]).map((code) =>
      h("button", { onClick: () => setLang(code) }, code.toUpperCase()),
    ),
  ]);
}

function Shell({ storage }: { storage: KeyValueStorage }) {
  const language = useLanguageState(storage);
  return h(LanguageContext.Provider, { value: language }, h(Title, null));
}

describe("stored language", () => {
  it.each<[string, Record<string, string>, LanguageCode]>([
    ["nothing stored", {}, "en"],
    ["Italian", { "ear-training-ui-lang": "it" }, "it"],
    ["Portuguese", { "ear-training-ui-lang": "pt" }, "pt"],
    ["upper case", { "ear-training-ui-lang": "IT" }, "en"],
    ["an unknown code", { "ear-training-ui-lang": "fr" }, "en"],
    ["a JSON-quoted code", { "ear-training-ui-lang": '"it"' }, "en"],
    ["an empty value", { "ear-training-ui-lang": "" }, "en"],
  ])("starts from %s", (_case, stored, expected) => {
    expect(loadStoredLanguage(memoryStorage(stored).storage)).toBe(expected);
  });

  it("starts in English when storage cannot be read", () => {
    expect(loadStoredLanguage(memoryStorage({ "ear-training-ui-lang": "pt" }, { read: true }).storage)).toBe(
      "en",
    );
  });

  it("reads the web view's own storage by default", () => {
    localStorage.setItem("ear-training-ui-lang", "pt");
    expect(loadStoredLanguage()).toBe("pt");
    localStorage.removeItem("ear-training-ui-lang");
  });
});

describe("LanguageContext", () => {
  it("is English, with a choice that does nothing, where no shell provides it", () => {
    render(h(Title, null));
    fireEvent.click(screen.getByText("IT"));
    expect(screen.getByRole("heading").textContent).toBe("en: Your Progress");
  });

  it("starts from the stored choice, switches at once and stores the bare code", () => {
    const { storage, items } = memoryStorage({ "ear-training-ui-lang": "it" });
    render(h(Shell, { storage }));
    expect(screen.getByRole("heading").textContent).toBe("it: I Tuoi Progressi");

    fireEvent.click(screen.getByText("PT"));
    expect(screen.getByRole("heading").textContent).toBe("pt: Seu Progresso");
    expect(items.get("ear-training-ui-lang")).toBe("pt");
  });

  it("keeps a bad stored value until a language is picked", () => {
    const { storage, items } = memoryStorage({ "ear-training-ui-lang": "fr" });
    render(h(Shell, { storage }));
    expect(screen.getByRole("heading").textContent).toBe("en: Your Progress");
    expect(items.get("ear-training-ui-lang")).toBe("fr");
  });

  it("still switches when the choice cannot be stored", () => {
    const { storage } = memoryStorage({}, { write: true });
    render(h(Shell, { storage }));
    fireEvent.click(screen.getByText("IT"));
    expect(screen.getByRole("heading").textContent).toBe("it: I Tuoi Progressi");
  });
});
