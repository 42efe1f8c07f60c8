// Weak-note focus: the notes a user recently got wrong in a lesson are asked more often.
import { noteOrder } from "./pitch";
import type { Mode, NoteName } from "../shared/musicTypes";

/**
 * How much more often the weakest note may come than the strongest. Above this a lesson turns into a
 * drill of one or two notes, and the others, still to be heard among them, drop out of the ear.
 */
export const maxWeakNoteRatio = 3;

/** Recent error rate (0 to 1) per note of one lesson; notes without answers are absent. */
export type ErrorRates = ReadonlyMap<NoteName, number>;

/**
 * Reads the report's per-note counts for one mode and lesson. Entries that are not well-formed
 * counts are skipped, so a report from an older server, or an odd one, gives no focus at all.
 */
export function recentErrorRates(recentByNote: unknown, mode: Mode, lesson: number): ErrorRates {
  const rates = new Map<NoteName, number>();
  if (!Array.isArray(recentByNote)) return rates;
  for (const entry of recentByNote as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const { mode: m, lesson: l, note, answers, errors } = entry as Record<string, unknown>;
    if (m !== mode || l !== lesson || !noteOrder.includes(note as NoteName)) continue;
    if (typeof answers !== "number" || typeof errors !== "number" || !(answers > 0)) continue;
    if (!Number.isFinite(answers) || !Number.isFinite(errors)) continue;
    rates.set(note as NoteName, Math.min(1, Math.max(0, errors / answers)));
  }
  return rates;
}

/**
 * One weight per candidate: 1 for a note never missed (or without data), rising with its error rate
 * to `maxWeakNoteRatio` for a note always missed. No note reaches 0, so none is ever left out.
 */
export function weakNoteWeights(candidates: readonly NoteName[], rates: ErrorRates): number[] {
  return candidates.map((note) => 1 + (maxWeakNoteRatio - 1) * (rates.get(note) ?? 0));
}
