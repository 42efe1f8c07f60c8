// Export and import of one's own results: reading the chosen file, and the lines that report on it.
import { ApiError, importLimitBytes, type ImportOutcome } from "../../api";
import type { StringKey } from "../../i18n";

type Translate = (key: StringKey) => string;

/** What the import row shows under its buttons. */
export type TransferMessage = { kind: "error"; text: string } | { kind: "done"; lines: string[] };

const count = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? value : 0);

/** "Import finished — Added: 3 · Duplicates: 1 · Refused: 1", then the first refusal when there is one. */
export function importSummary(t: Translate, outcome: Partial<ImportOutcome>): string[] {
  const counts = [
    `${t("importAdded")}: ${count(outcome.added)}`,
    `${t("importDuplicates")}: ${count(outcome.duplicates)}`,
    `${t("importRefused")}: ${count(outcome.refused)}`,
  ].join(" · ");
  const lines = [`${t("importFinished")} — ${counts}`];
  const refusal = outcome.firstRefusal;
  if (typeof refusal === "string" && refusal !== "") lines.push(`${t("importFirstRefusal")}: ${refusal}`);
  return lines;
}

/**
 * Checks, reads and sends one chosen file. The size is checked before anything is read, and a file
 * that is not JSON never reaches the server; the server's own refusals are shown as it words them.
 */
export async function importFile(
  t: Translate,
  file: Pick<File, "size" | "text">,
  send: (document: unknown) => Promise<ImportOutcome>,
): Promise<TransferMessage> {
  if (file.size > importLimitBytes) return { kind: "error", text: t("importTooLarge") };
  let document: unknown;
  try {
    document = JSON.parse(await file.text());
  } catch (failure) {
    const text = failure instanceof SyntaxError ? t("importNotJson") : t("somethingWentWrong");
    return { kind: "error", text };
  }
  try {
    return { kind: "done", lines: importSummary(t, (await send(document)) ?? {}) };
  } catch (failure) {
    return { kind: "error", text: failure instanceof ApiError ? failure.message : t("somethingWentWrong") };
  }
}
