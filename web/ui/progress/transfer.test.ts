import { describe, expect, it, vi } from "vitest";
import { ApiError, importLimitBytes, type ImportOutcome } from "../../api";
import { translator } from "../../i18n/languageContext";
import { importFile, importSummary } from "./transfer";

const t = translator("en");

describe("importSummary", () => {
  it.each<[Partial<ImportOutcome>, string[]]>([
    [
      { added: 3, duplicates: 1, refused: 1, firstRefusal: "record 5: level must be 1 to 5" },
      [
        "Import finished — Added: 3 · Duplicates: 1 · Refused: 1",
        "First refused record: record 5: level must be 1 to 5",
      ],
    ],
    [
      { added: 0, duplicates: 7, refused: 0, firstRefusal: null },
      ["Import finished — Added: 0 · Duplicates: 7 · Refused: 0"],
    ],
    // An answer missing its counts reports none rather than "undefined".
    [{}, ["Import finished — Added: 0 · Duplicates: 0 · Refused: 0"]],
  ])("reports %j as %j", (outcome, lines) => {
    expect(importSummary(t, outcome)).toEqual(lines);
  });

  it("speaks the interface language", () => {
    expect(
      importSummary(translator("it"), { added: 1, duplicates: 0, refused: 0, firstRefusal: null }),
    ).toEqual(["Importazione completata — Aggiunti: 1 · Duplicati: 0 · Rifiutati: 0"]);
  });
});

describe("importFile", () => {
  const file = (text: string, size = text.length) => ({ size, text: vi.fn(async () => text) });
  const outcome: ImportOutcome = { added: 2, duplicates: 0, refused: 0, firstRefusal: null };

  it("sends the parsed document and reports the outcome", async () => {
    const send = vi.fn(async () => outcome);
    const result = await importFile(t, file('{"format":"pitchwell-results","version":1,"results":[]}'), send);
    expect(send).toHaveBeenCalledWith({ format: "pitchwell-results", version: 1, results: [] });
    expect(result).toEqual({
      kind: "done",
      lines: ["Import finished — Added: 2 · Duplicates: 0 · Refused: 0"],
    });
  });

  it.each<[string, ReturnType<typeof file>, () => Promise<ImportOutcome>, string]>([
    [
      "a file over 10 MiB",
      file("{}", importLimitBytes + 1),
      async () => outcome,
      "The file is too large (10 MiB at most).",
    ],
    [
      "a file that is not JSON",
      file("createdAt,level\r\n"),
      async () => outcome,
      "The file is not a JSON results file.",
    ],
    [
      "a refusal of the server",
      file("{}"),
      async () => Promise.reject(new ApiError("Not a Pitchwell results file")),
      "Not a Pitchwell results file",
    ],
    [
      "a lost connection",
      file("{}"),
      async () => Promise.reject(new TypeError("Failed to fetch")),
      "Something went wrong",
    ],
  ])("shows an error for %s", async (_, chosen, answer, text) => {
    const send = vi.fn(answer);
    expect(await importFile(t, chosen, send)).toEqual({ kind: "error", text });
    if (chosen.size > importLimitBytes) expect(chosen.text).not.toHaveBeenCalled();
  });

  it("takes a file of exactly 10 MiB", async () => {
    const send = vi.fn(async () => outcome);
    await importFile(t, file("{}", importLimitBytes), send);
    expect(send).toHaveBeenCalledOnce();
  });
});
