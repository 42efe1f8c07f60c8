// The figures of a finished run and the success rate shown for it.

/** Whole percentage, halves rounded up; 0 whenever nothing was correct. */
export function percentCorrect(correct: number, attempts: number): number {
  if (correct === 0) return 0;
  // Integer numerator keeps exact halves exact before rounding.
  return Math.floor((correct * 100) / attempts + 0.5);
}

/** What a run of the training screen hands on when it ends. */
export interface RunTotals {
  /** Questions closed with a verdict: correct, failed or timed out; a revealed one is not counted. */
  readonly exercises: number;
  readonly correct: number;
  /** Answers given, right or wrong. */
  readonly attempts: number;
  /** Time-outs of questions that had no try at all. */
  readonly untriedTimeouts: number;
}

export const emptyRunTotals: RunTotals = { exercises: 0, correct: 0, attempts: 0, untriedTimeouts: 0 };

/**
 * Correct answers per try, where a question that timed out without a try counts as one failed try:
 * silence is not a way to keep the rate up. Without retries this is the rate of closed questions that
 * the progress report shows.
 */
export function runSuccessRate(totals: RunTotals): number {
  return percentCorrect(totals.correct, totals.attempts + totals.untriedTimeouts);
}
