import { describe, expect, it } from "vitest";
import { translator } from "../i18n";
import { parameterLine } from "./parameterLine";

describe("parameterLine", () => {
  it.each([
    ["en", "C", "major", 1, "latin", "Key: Do · Mode: Major · Number of Octaves: 1"],
    ["en", "C", "major", 1, "anglo", "Key: C · Mode: Major · Number of Octaves: 1"],
    ["en", "F#", "dominant7", 3, "anglo", "Key: F♯ · Mode: Dominant 7 · Number of Octaves: 3"],
    ["en", "D", "minor", "all", "latin", "Key: Re · Mode: Minor · Number of Octaves: All"],
    [
      "it",
      "Eb",
      "diminished",
      "all",
      "latinMono",
      "Tonalità: Ri · Modo: Diminuito · Numero di Ottave: Tutte",
    ],
  ] as const)("%s, key %s, %s, %s octaves, %s", (lang, key, mode, octaves, nomenclature, expected) => {
    expect(parameterLine(translator(lang), key, mode, octaves, nomenclature)).toBe(expected);
  });
});
