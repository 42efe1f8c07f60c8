// MIDI numbers as written pitches: a letter, an octave and, for the five black keys, a sharp or a flat.
import { isExcludedNote, keySemitones, noteMidi, noteOrder } from "../music/pitch";
import { noteDisplayName } from "../music/naming";
import type { KeyName, Mode } from "../music/types";

export type Step = "C" | "D" | "E" | "F" | "G" | "A" | "B";
export type Accidental = "sharp" | "flat";
export type Alter = -1 | 0 | 1;

export interface Pitch {
  step: Step;
  octave: number;
  alter: Alter;
}

/** How each of the pitch classes 1, 3, 6, 8 and 10 is written. */
export type PitchSpelling = Readonly<Record<number, Accidental>>;

const naturalSteps: Readonly<Partial<Record<number, Step>>> = {
  0: "C",
  2: "D",
  4: "E",
  5: "F",
  7: "G",
  9: "A",
  11: "B",
};

export const sharpSpelling: PitchSpelling = { 1: "sharp", 3: "sharp", 6: "sharp", 8: "sharp", 10: "sharp" };
export const flatSpelling: PitchSpelling = { 1: "flat", 3: "flat", 6: "flat", 8: "flat", 10: "flat" };

function pitchClassOf(midi: number): number {
  return ((midi % 12) + 12) % 12;
}

/** The written pitch; the octave is that of the sounding pitch class, so MIDI 60 is C4 and 61 C#4 or Db4. */
export function midiToPitch(midi: number, spelling: PitchSpelling = sharpSpelling): Pitch {
  const pitchClass = pitchClassOf(midi);
  const octave = Math.floor(midi / 12) - 1;
  const natural = naturalSteps[pitchClass];
  if (natural) return { step: natural, octave, alter: 0 };
  return spelling[pitchClass] === "flat"
    ? { step: naturalSteps[pitchClass + 1] as Step, octave, alter: -1 }
    : { step: naturalSteps[pitchClass - 1] as Step, octave, alter: 1 };
}

/** The key whose Do has this pitch class: every pitch class is the tonic of exactly one key. */
export function keyWithTonic(midi: number): KeyName {
  const pitchClass = pitchClassOf(midi);
  return (Object.keys(keySemitones) as KeyName[]).find((key) => keySemitones[key] === pitchClass) as KeyName;
}

/**
 * Black keys spelt as the key's letter names give them (Mi of C minor is E flat, Re of C augmented
 * D sharp, Do of Db D flat); a pitch class that no degree of the mode reaches follows the key
 * signature's side.
 */
export function pitchSpelling(key: KeyName, mode: Mode = "major"): PitchSpelling {
  const flatKey = noteOrder.some((note) => noteDisplayName(note, "anglo", key).includes("b"));
  const spelling: Record<number, Accidental> = { ...(flatKey ? flatSpelling : sharpSpelling) };
  for (const note of noteOrder) {
    if (note === "HighDo" || isExcludedNote(note, mode)) continue;
    const pitchClass = pitchClassOf(noteMidi(note, key, mode));
    if (naturalSteps[pitchClass]) continue;
    const letter = noteDisplayName(note, "anglo", key, mode)[0];
    if (letter === naturalSteps[pitchClass - 1]) spelling[pitchClass] = "sharp";
    else if (letter === naturalSteps[pitchClass + 1]) spelling[pitchClass] = "flat";
  }
  return spelling;
}
