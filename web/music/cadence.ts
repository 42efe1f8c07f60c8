// A cadence as the reference: the mode's own chords leading to its tonic, so that every note it sounds
// is a degree the level asks, and the key is set before the question note.
import { isExcludedNote, noteMidi, noteOrder } from "./pitch";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

/** Each chord's length, and the silence between the cadence's end and the question note. */
const cadenceChordMs = 600;
export const cadenceGapMs = 500;
/** Augmented's scale steps: a run, quicker than chords. */
const cadenceScaleStepMs = 300;

/** One sound of the cadence: its MIDI numbers, lowest (the root) first, and when it starts. */
export interface CadenceStep {
  at: number;
  midis: readonly number[];
  length: number;
}

/** The scale's seven degrees from Do, as the mode alters them. */
const degrees: readonly NoteName[] = noteOrder.slice(0, 7);

/**
 * Roots of the cadence's chords: I (i), IV (iv), V (v), I. Which are major or minor follows from the
 * mode's scale: minor's Si♭ makes v minor, dominant 7's a minor v under a major I, diminished's
 * natural La and Si a major IV and V.
 */
const cadenceRoots: readonly NoteName[] = ["Do", "Fa", "Sol", "Do"];

/** The triad on a degree, in close position above its root: the scale's third and fifth above it. */
function triad(root: NoteName, key: KeyName, mode: Mode, octaveReference: OctaveReference): number[] {
  const at = degrees.indexOf(root);
  const base = noteMidi(root, key, mode, octaveReference);
  return [0, 2, 4].map((step) => {
    const index = at + step;
    const midi = noteMidi(degrees[index % 7], key, mode, octaveReference) + 12 * Math.floor(index / 7);
    // Close position: each voice within the octave above the root.
    return midi < base ? midi + 12 : midi;
  });
}

/** Augmented has no Fa, so no IV: its scale up to HighDo and back down to Do instead. */
function scaleRun(key: KeyName, mode: Mode, octaveReference: OctaveReference): CadenceStep[] {
  const up = noteOrder.filter((note) => !isExcludedNote(note, mode));
  const notes = [...up, ...up.slice(0, -1).reverse()];
  return notes.map((note, i) => ({
    at: i * cadenceScaleStepMs,
    midis: [noteMidi(note, key, mode, octaveReference)],
    length: i === notes.length - 1 ? cadenceChordMs : cadenceScaleStepMs,
  }));
}

/** The cadence of the mode in the key, around the reference octave. */
export function cadenceSteps(
  key: KeyName,
  mode: Mode,
  octaveReference: OctaveReference = "C3",
): CadenceStep[] {
  if (degrees.some((degree) => isExcludedNote(degree, mode))) return scaleRun(key, mode, octaveReference);
  return cadenceRoots.map((root, i) => ({
    at: i * cadenceChordMs,
    midis: triad(root, key, mode, octaveReference),
    length: cadenceChordMs,
  }));
}

/** From the cadence's start to the question note: its last sound's end, then the gap. */
export function cadenceLeadInMs(mode: Mode): number {
  const steps = cadenceSteps("C", mode);
  const last = steps[steps.length - 1];
  return last.at + last.length + cadenceGapMs;
}
