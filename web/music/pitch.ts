// Pitch arithmetic: a key, a mode and a scale degree give a MIDI number (60 is middle C).
import type { KeyName, Mode, NoteName, OctaveReference, OctaveSpread } from "../shared/musicTypes";

export const keySemitones: Readonly<Record<KeyName, number>> = {
  C: 0,
  Db: 1,
  D: 2,
  Eb: 3,
  E: 4,
  F: 5,
  "F#": 6,
  G: 7,
  Ab: 8,
  A: 9,
  Bb: 10,
  B: 11,
};

const octaveReferenceMidi: Readonly<Record<OctaveReference, number>> = { C3: 48, C4: 60 };

/** Semitones above Do in the major scale. */
export const degreeSemitones: Readonly<Record<NoteName, number>> = {
  Do: 0,
  Re: 2,
  Mi: 4,
  Fa: 5,
  Sol: 7,
  La: 9,
  Si: 11,
  HighDo: 12,
};

/** Semitones a mode adds to a degree; unlisted degrees (and always HighDo) get 0. */
const modeAlterations: Readonly<Record<Mode, Readonly<Partial<Record<NoteName, number>>>>> = {
  major: {},
  minor: { Mi: -1, La: -1, Si: -1 },
  dominant7: { Si: -1 },
  augmented: { Re: 1, La: -1 },
  diminished: { Mi: -1 },
};

/** Degrees that do not exist in a mode; HighDo is looked up as Do. */
const modeExclusions: Readonly<Record<Mode, readonly NoteName[]>> = {
  major: [],
  minor: [],
  dominant7: [],
  augmented: ["Fa"],
  diminished: [],
};

/** Whole octaves a question note may be shifted by, per octave setting. */
export const octaveShiftSets: Readonly<Record<OctaveSpread, readonly number[]>> = {
  1: [0],
  3: [-1, 0, 1],
  5: [-2, -1, 0, 1, 2],
  all: [-3, -2, -1, 0, 1, 2, 3],
};

export const noteOrder: readonly NoteName[] = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"];

export function modeAlteration(note: NoteName, mode: Mode = "major"): number {
  if (note === "HighDo") return 0;
  return modeAlterations[mode][note] ?? 0;
}

/** Semitones from Do up to the note as the mode alters it: 0 to 12. */
export function semitonesAboveDo(note: NoteName, mode: Mode = "major"): number {
  return degreeSemitones[note] + modeAlteration(note, mode);
}

export function tonicMidi(key: KeyName, octaveReference: OctaveReference = "C3"): number {
  return octaveReferenceMidi[octaveReference] + keySemitones[key];
}

/** MIDI number of the note in the anchor octave; callers add 12 per octave of shift. */
export function noteMidi(
  note: NoteName,
  key: KeyName,
  mode: Mode = "major",
  octaveReference: OctaveReference = "C3",
): number {
  return tonicMidi(key, octaveReference) + semitonesAboveDo(note, mode);
}

export function isExcludedNote(note: NoteName, mode: Mode = "major"): boolean {
  const degree = note === "HighDo" ? "Do" : note;
  return modeExclusions[mode].includes(degree);
}

/** The notes from Do up to and including `note`, without the mode's excluded degrees. */
export function scaleUpTo(mode: Mode, note: NoteName): NoteName[] {
  const end = noteOrder.indexOf(note);
  if (end < 0) return [];
  return noteOrder.slice(0, end + 1).filter((n) => !isExcludedNote(n, mode));
}
