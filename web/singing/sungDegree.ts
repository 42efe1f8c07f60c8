// From a sung pitch to a degree of the question: the pitch, in any octave, folded to its place above the
// key's Do and matched to the nearest degree the lesson lets the user answer.
import { isNoteButtonActive, noteButtons } from "../music/curriculum";
import { semitonesAboveDo } from "../music/pitch";
import type { Mode, NoteName } from "../shared/musicTypes";

/** A degree that can be answered, with its place above Do (0 to 11; HighDo answers as Do). */
export interface AnswerDegree {
  readonly note: NoteName;
  readonly semitones: number;
}

export interface DegreeMatch {
  readonly note: NoteName;
  /** Signed distance from the degree, folded across octaves: −600 to +600. */
  readonly cents: number;
}

/** Equal temperament with A4 (MIDI 69) at 440 Hz, in fractional MIDI numbers. */
export function midiOfFrequency(frequency: number): number {
  return 69 + 12 * Math.log2(frequency / 440);
}

/** Fractional semitones above Do, in [0, 12). */
export function foldAboveDo(midi: number, doMidi: number): number {
  const above = (midi - doMidi) % 12;
  return above < 0 ? above + 12 : above;
}

/**
 * The answers the lesson's active buttons give, once each: button 8 (HighDo) answers "Do" like button 1,
 * so it adds nothing beyond Do. A lesson of HighDo alone still answers "Do".
 */
export function answerDegrees(
  lesson: { readonly playableNotes: readonly NoteName[] },
  mode: Mode,
): AnswerDegree[] {
  const degrees: AnswerDegree[] = [];
  for (const button of noteButtons) {
    if (!isNoteButtonActive(button, lesson, mode)) continue;
    if (degrees.some((d) => d.note === button.note)) continue;
    degrees.push({ note: button.note, semitones: semitonesAboveDo(button.note, mode) % 12 });
  }
  return degrees;
}

/** Signed shortest distance in cents between two places above Do on the circle of 12 semitones. */
function circularCents(from: number, to: number): number {
  let d = (from - to) % 12;
  if (d > 6) d -= 12;
  if (d < -6) d += 12;
  return d * 100;
}

/** The nearest answerable degree to a pitch; none when the lesson has no active button. */
export function nearestDegree(
  midi: number,
  doMidi: number,
  degrees: readonly AnswerDegree[],
): DegreeMatch | null {
  const above = foldAboveDo(midi, doMidi);
  let best: DegreeMatch | null = null;
  for (const degree of degrees) {
    const cents = circularCents(above, degree.semitones);
    if (best === null || Math.abs(cents) < Math.abs(best.cents)) best = { note: degree.note, cents };
  }
  return best;
}
