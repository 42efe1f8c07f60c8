// What the account and settings forms decide without a DOM: the text of a failure, the value of a
// number field, and the default-level options.
import type { StringKey } from "../../i18n";
import { ModeLabelKeys } from "../../i18n";
import { levels, modeOfLevel } from "../../music";
import type { SelectOption } from "../components";

/**
 * The message a failure carries: the server's text, "Request failed (N)", or the web view's own
 * (a network or parser error). None when there is nothing to show, so the caller picks its fallback.
 */
export function failureMessage(failure: unknown): string | null {
  if (failure instanceof Error) return failure.message === "" ? null : failure.message;
  if (typeof failure === "string" && failure !== "") return failure;
  return null;
}

/**
 * A number field's text as the number stored for it. An emptied field (and anything the web view
 * cannot read as a number) is 0, which every field's minimum rejects, so the form is not saved.
 */
export function numberFieldValue(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

/** "Level n — <mode>" for every level, in curriculum order, in the current language. */
export function defaultLevelOptions(t: (key: StringKey) => string): SelectOption<number>[] {
  return levels.map((level) => ({
    value: level,
    label: `${t("level")} ${level} \u2014 ${t(ModeLabelKeys[modeOfLevel(level)])}`,
  }));
}
