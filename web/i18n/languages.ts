// The three interface languages, in the order of the header's buttons.

export const languageCodes = ["en", "it", "pt"] as const;

export type LanguageCode = (typeof languageCodes)[number];

/** One visible text in every language; the table never falls back from one language to another. */
export type LocalizedText = Readonly<Record<LanguageCode, string>>;

export function isLanguageCode(value: unknown): value is LanguageCode {
  return (languageCodes as readonly unknown[]).includes(value);
}
