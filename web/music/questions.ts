// The two random choices of a question: which lesson note is asked, and in which octave it sounds.
import { audibleOctaveShifts, type QuestionPitch } from "./audibleRange";
import { isExcludedNote, octaveShiftSets } from "./pitch";
import { defaultRandom, randomIndex, type RandomSource } from "./random";
import type { Mode, NoteName, OctaveSpread } from "../shared/musicTypes";
import { weakNoteWeights, type ErrorRates } from "./weakNotes";

/**
 * One shift of the spread, uniformly; given the question, only among the shifts that keep all its
 * notes audible.
 */
export function randomOctaveShift(
  spread: OctaveSpread,
  random: RandomSource = defaultRandom,
  question?: QuestionPitch,
): number {
  const shifts = question ? audibleOctaveShifts(spread, question) : octaveShiftSets[spread];
  return shifts[randomIndex(shifts.length, random)];
}

/**
 * A lesson note that exists in the mode, avoiding an immediate repeat of the previous note when
 * another candidate is left; null when the mode excludes every note of the lesson. Without error
 * rates (or with rates that weigh every candidate alike) the choice is uniform; with them, a note is
 * drawn in proportion to its weak-note weight, one draw either way.
 */
export function pickQuestionNote(
  lesson: { readonly playableNotes: readonly NoteName[] },
  mode: Mode = "major",
  previous: NoteName | null = null,
  random: RandomSource = defaultRandom,
  errorRates?: ErrorRates,
): NoteName | null {
  let candidates = lesson.playableNotes.filter((note) => !isExcludedNote(note, mode));
  if (previous !== null && candidates.length >= 2) {
    const fresh = candidates.filter((note) => note !== previous);
    if (fresh.length > 0) candidates = fresh;
  }
  if (candidates.length === 0) return null;
  const weights = errorRates ? weakNoteWeights(candidates, errorRates) : [];
  if (weights.every((w) => w === weights[0])) return candidates[randomIndex(candidates.length, random)];
  return candidates[weightedIndex(weights, random)];
}

/** The index whose share of the total weight holds the draw; the last one for a source that returns 1. */
function weightedIndex(weights: readonly number[], random: RandomSource): number {
  let left = random() * weights.reduce((sum, w) => sum + w, 0);
  for (let i = 0; i < weights.length; i++) {
    left -= weights[i];
    if (left < 0) return i;
  }
  return weights.length - 1;
}
