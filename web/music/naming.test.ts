import { describe, expect, it } from "vitest";
import { intervalNameKey, keyDisplayName, keyLetters, noteDisplayName } from "./naming";
import { degreeSemitones, keySemitones, noteOrder } from "./pitch";
import type { KeyName, Mode, NoteName, NoteNomenclature } from "../shared/musicTypes";

describe("altered degrees", () => {
  it.each<[Mode, NoteName, string, string, string]>([
    ["minor", "Mi", "Mi♭", "Ri", "intervalMinor3rd"],
    ["minor", "La", "La♭", "Sa", "intervalMinor6th"],
    ["minor", "Si", "Si♭", "Li", "intervalMinor7th"],
    ["dominant7", "Si", "Si♭", "Li", "intervalMinor7th"],
    ["augmented", "Re", "Re♯", "Ri", "intervalAugmented2nd"],
    ["augmented", "La", "La♭", "Sa", "intervalMinor6th"],
    ["diminished", "Mi", "Mi♭", "Ri", "intervalMinor3rd"],
  ])("%s %s reads %s, %s and is a %s", (mode, note, latin, mono, interval) => {
    expect(noteDisplayName(note, "latin", "G", mode)).toBe(latin);
    expect(noteDisplayName(note, "latinMono", "G", mode)).toBe(mono);
    expect(intervalNameKey(note, mode)).toBe(interval);
  });

  it("leaves unaltered degrees bare in the latin nomenclatures, whatever the key", () => {
    for (const nomenclature of ["latin", "latinMono"] as const) {
      expect(
        ["Do", "Re", "Fa", "Sol", "HighDo"].map((n) =>
          noteDisplayName(n as NoteName, nomenclature, "Eb", "minor"),
        ),
      ).toEqual(["Do", "Re", "Fa", "Sol", "Do"]);
    }
  });
});

describe("letter names", () => {
  it.each<[KeyName, Mode, NoteName, string]>([
    ["C", "minor", "Mi", "Eb"],
    ["C", "minor", "La", "Ab"],
    ["C", "minor", "Si", "Bb"],
    ["F#", "minor", "Mi", "A"],
    ["Db", "minor", "Mi", "Fb"],
    ["Db", "minor", "La", "Bbb"],
    ["B", "augmented", "Re", "C##"],
    ["Db", "augmented", "Re", "E"],
    ["F#", "major", "HighDo", "F#"],
    ["F#", "major", "Si", "E#"],
    ["F", "dominant7", "Si", "Eb"],
  ])("key %s %s: %s is %s", (key, mode, note, name) => {
    expect(noteDisplayName(note, "anglo", key, mode)).toBe(name);
  });

  it("spells every key's major scale on seven successive letters at the key's pitches", () => {
    const letters = "CDEFGAB";
    const naturals = [0, 2, 4, 5, 7, 9, 11];
    const pitchClass = (name: string) =>
      naturals[letters.indexOf(name[0])] + [...name.slice(1)].reduce((n, s) => n + (s === "#" ? 1 : -1), 0);
    for (const [key, row] of Object.entries(keyLetters) as [KeyName, readonly string[]][]) {
      const first = letters.indexOf(row[0][0]);
      row.forEach((name, degree) => {
        const where = `${key} degree ${degree + 1} (${name})`;
        expect(name[0], where).toBe(letters[(first + degree) % 7]);
        const expected = (keySemitones[key] + degreeSemitones[noteOrder[degree]]) % 12;
        expect((pitchClass(name) + 12) % 12, where).toBe(expected);
      });
    }
  });

  it("names the buttons of D major in letters and from Do in latin", () => {
    const notes: NoteName[] = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"];
    expect(notes.map((n) => noteDisplayName(n, "anglo", "D", "major"))).toEqual([
      "D",
      "E",
      "F#",
      "G",
      "A",
      "B",
      "C#",
      "D",
    ]);
    expect(notes.map((n) => noteDisplayName(n, "latin", "D", "major"))).toEqual([
      "Do",
      "Re",
      "Mi",
      "Fa",
      "Sol",
      "La",
      "Si",
      "Do",
    ]);
  });

  it("falls back to letters for an unknown nomenclature", () => {
    expect(noteDisplayName("Mi", "solfa" as NoteNomenclature, "C", "minor")).toBe("Eb");
  });
});

describe("key names", () => {
  it.each<[KeyName, string, string, string]>([
    ["C", "C", "Do", "Do"],
    ["Db", "D♭", "Re♭", "De"],
    ["D", "D", "Re", "Re"],
    ["F#", "F♯", "Fa♯", "Fo"],
    ["Bb", "B♭", "Si♭", "Li"],
    ["Ab", "A♭", "La♭", "Sa"],
  ])("%s reads %s / %s / %s", (key, anglo, latin, mono) => {
    expect(keyDisplayName(key, "anglo")).toBe(anglo);
    expect(keyDisplayName(key, "latin")).toBe(latin);
    expect(keyDisplayName(key, "latinMono")).toBe(mono);
  });

  it("falls back to latin for an unknown nomenclature", () => {
    expect(keyDisplayName("Eb", "solfa" as NoteNomenclature)).toBe("Mi♭");
  });
});

describe("interval names", () => {
  it("spans unison to octave without altered degrees", () => {
    const notes: NoteName[] = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"];
    expect(notes.map((n) => intervalNameKey(n, "major"))).toEqual([
      "intervalUnison",
      "intervalMajor2nd",
      "intervalMajor3rd",
      "intervalPerfect4th",
      "intervalPerfect5th",
      "intervalMajor6th",
      "intervalMajor7th",
      "intervalOctave",
    ]);
    expect(intervalNameKey("HighDo", "minor")).toBe("intervalOctave");
  });
});
