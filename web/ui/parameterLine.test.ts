import { describe, expect, it } from "vitest";
import { translator } from "../i18n";
import { parameterLine } from "./parameterLine";

describe("parameterLine", () => {
  it.each([
    ["en", "C", "major", 1, "latin", "Key: Do · Mode: Major · Number of Octaves: 1"],
    ["en", "C", "major", 1, "anglo", "Key: C · Mode: Major · Number of Octaves: 1"],
    ["en", "F#", "dominant7", 3, "anglo", "Key: F♯ · Mode: Dominant 7 · Number of Octaves: 3"],
    ["en", "C", "major", "all", "latin", "Key: Do · Mode: Major · Number of Octaves: All (C2–C7)"],
    ["en", "G", "major", "all", "anglo", "Key: G · Mode: Major · Number of Octaves: All (G2–C7)"],
    [
      "it",
      "Db",
      "minor",
      "all",
      "latinMono",
      "Tonalità: De · Modo: Minore · Numero di Ottave: Tutte (D♭2–G♭6)",
    ],
  ] as const)("%s, key %s, %s, %s octaves, %s", (lang, key, mode, octaves, nomenclature, expected) => {
    expect(parameterLine(translator(lang), key, mode, octaves, nomenclature, "C3")).toBe(expected);
  });
});
