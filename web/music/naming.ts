// Visible names of notes, keys and intervals in the three nomenclatures.
import { degreeSemitones, modeAlteration, noteOrder, semitonesAboveDo } from "./pitch";
import type { KeyName, Mode, NoteName, NoteNomenclature } from "../shared/musicTypes";

type DegreeLetters = readonly [string, string, string, string, string, string, string];

/** Letter name of Do to Si in the major scale of each key ("#" sharp, "b" flat). */
export const keyLetters: Readonly<Record<KeyName, DegreeLetters>> = {
  C: ["C", "D", "E", "F", "G", "A", "B"],
  G: ["G", "A", "B", "C", "D", "E", "F#"],
  D: ["D", "E", "F#", "G", "A", "B", "C#"],
  A: ["A", "B", "C#", "D", "E", "F#", "G#"],
  E: ["E", "F#", "G#", "A", "B", "C#", "D#"],
  B: ["B", "C#", "D#", "E", "F#", "G#", "A#"],
  "F#": ["F#", "G#", "A#", "B", "C#", "D#", "E#"],
  Db: ["Db", "Eb", "F", "Gb", "Ab", "Bb", "C"],
  Ab: ["Ab", "Bb", "C", "Db", "Eb", "F", "G"],
  Eb: ["Eb", "F", "G", "Ab", "Bb", "C", "D"],
  Bb: ["Bb", "C", "D", "Eb", "F", "G", "A"],
  F: ["F", "G", "A", "Bb", "C", "D", "E"],
};

/** One-syllable names of the altered pitch classes above Do. */
const chromaticSyllables: Readonly<Partial<Record<number, string>>> = {
  1: "De",
  3: "Ri",
  6: "Fo",
  8: "Sa",
  10: "Li",
};

export const keyDisplayNames: Readonly<Record<KeyName, Readonly<Record<NoteNomenclature, string>>>> = {
  C: { anglo: "C", latin: "Do", latinMono: "Do" },
  Db: { anglo: "D♭", latin: "Re♭", latinMono: "De" },
  D: { anglo: "D", latin: "Re", latinMono: "Re" },
  Eb: { anglo: "E♭", latin: "Mi♭", latinMono: "Ri" },
  E: { anglo: "E", latin: "Mi", latinMono: "Mi" },
  F: { anglo: "F", latin: "Fa", latinMono: "Fa" },
  "F#": { anglo: "F♯", latin: "Fa♯", latinMono: "Fo" },
  G: { anglo: "G", latin: "Sol", latinMono: "Sol" },
  Ab: { anglo: "A♭", latin: "La♭", latinMono: "Sa" },
  A: { anglo: "A", latin: "La", latinMono: "La" },
  Bb: { anglo: "B♭", latin: "Si♭", latinMono: "Li" },
  B: { anglo: "B", latin: "Si", latinMono: "Si" },
};

/** String-table keys of the interval names, indexed by semitones above Do. */
const intervalNameKeys = [
  "intervalUnison",
  "intervalMinor2nd",
  "intervalMajor2nd",
  "intervalMinor3rd",
  "intervalMajor3rd",
  "intervalPerfect4th",
  "intervalTritone",
  "intervalPerfect5th",
  "intervalMinor6th",
  "intervalMajor6th",
  "intervalMinor7th",
  "intervalMajor7th",
  "intervalOctave",
] as const;

export type IntervalNameKey = (typeof intervalNameKeys)[number] | "intervalAugmented2nd";

/**
 * Names the semitone count alone gets wrong: the interval's number is its degree's, so a raised Re
 * (C to D#) is a second, three semitones wide.
 */
const degreeIntervalNames: Readonly<Partial<Record<NoteName, Readonly<Record<number, IntervalNameKey>>>>> = {
  Re: { 3: "intervalAugmented2nd" },
};

function accidentalCount(letterName: string): number {
  let count = 0;
  for (const sign of letterName.slice(1)) count += sign === "#" ? 1 : sign === "b" ? -1 : 0;
  return count;
}

function withAccidentals(letter: string, count: number): string {
  return letter + (count > 0 ? "#".repeat(count) : "b".repeat(-count));
}

/** The visible name of a degree. HighDo reads as Do; an unknown nomenclature falls back to letters. */
export function noteDisplayName(
  note: NoteName,
  nomenclature: NoteNomenclature,
  key: KeyName,
  mode: Mode = "major",
): string {
  const degree: NoteName = note === "HighDo" ? "Do" : note;
  return alteredDegreeName(degree, modeAlteration(degree, mode), nomenclature, key);
}

/** A degree of the major scale raised (positive) or lowered (negative) by semitones, by name. */
export function alteredDegreeName(
  degree: NoteName,
  alteration: number,
  nomenclature: NoteNomenclature,
  key: KeyName,
): string {
  switch (nomenclature) {
    case "latin":
      return degree + (alteration > 0 ? "♯".repeat(alteration) : "♭".repeat(-alteration));
    case "latinMono": {
      if (alteration === 0) return degree;
      const pitchClass = (((degreeSemitones[degree] + alteration) % 12) + 12) % 12;
      return chromaticSyllables[pitchClass] ?? degree;
    }
    default: {
      const letterName = keyLetters[key][noteOrder.indexOf(degree)];
      if (alteration === 0) return letterName;
      return withAccidentals(letterName[0], accidentalCount(letterName) + alteration);
    }
  }
}

/** Keys are absolute pitch names in every nomenclature; an unknown one reads as "latin". */
export function keyDisplayName(key: KeyName, nomenclature: NoteNomenclature): string {
  const names = keyDisplayNames[key];
  return nomenclature === "anglo" || nomenclature === "latinMono" ? names[nomenclature] : names.latin;
}

/** The simple interval from Do up to the note as written; octave shifts never enter. */
export function intervalNameKey(note: NoteName, mode: Mode = "major"): IntervalNameKey {
  const semitones = semitonesAboveDo(note, mode);
  return degreeIntervalNames[note]?.[semitones] ?? intervalNameKeys[semitones];
}
