// Notes as a musician writes them: each degree on its letter in the key, with the sharps or flats that
// make it sound at its pitch (Si of F# major is E#, La of Db minor B double flat).
import { keyLetters } from "./naming";
import { noteMidi, noteOrder } from "./pitch";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

type Step = "C" | "D" | "E" | "F" | "G" | "A" | "B";
/** Semitones the written letter is raised (positive) or lowered (negative): double flat to double sharp. */
export type Alter = -2 | -1 | 0 | 1 | 2;

export interface WrittenPitch {
  step: Step;
  alter: Alter;
  /** The octave of the written letter: B#3 sounds as C4, Cb4 as B3. */
  octave: number;
}

const stepSemitones: Readonly<Record<Step, number>> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

const accidentalSigns: Readonly<Record<Alter, string>> = {
  [-2]: "\u{1D12B}",
  [-1]: "♭",
  0: "",
  1: "♯",
  2: "\u{1D12A}",
};

/** The letter a degree is written on in the key; HighDo shares Do's. */
function degreeStep(note: NoteName, key: KeyName): Step {
  const degree = note === "HighDo" ? "Do" : note;
  return keyLetters[key][noteOrder.indexOf(degree)][0] as Step;
}

/** The degree written on its letter so that it sounds at `midi`, whatever octave that is. */
export function spellMidi(note: NoteName, key: KeyName, midi: number): WrittenPitch {
  const step = degreeStep(note, key);
  // The signed distance from the letter to the sounding pitch class, taken the short way round.
  const alter = ((((midi - stepSemitones[step]) % 12) + 18) % 12) - 6;
  const octave = (midi - alter - stepSemitones[step]) / 12 - 1;
  return { step, alter: alter as Alter, octave };
}

/** The degree as written in the anchor octave, without any octave shift. */
export function spellDegree(
  note: NoteName,
  key: KeyName,
  mode: Mode = "major",
  octaveReference: OctaveReference = "C3",
): WrittenPitch {
  return spellMidi(note, key, noteMidi(note, key, mode, octaveReference));
}

/** "C4", "E♯5", "B𝄫3": the letter, its accidental and the octave number. */
export function writtenPitchName(pitch: WrittenPitch): string {
  return pitch.step + accidentalSigns[pitch.alter] + pitch.octave;
}
