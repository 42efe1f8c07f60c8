// The success rate shown after a run.

/** Whole percentage, halves rounded up; 0 whenever nothing was correct. */
export function percentCorrect(correct: number, attempts: number): number {
  if (correct === 0) return 0;
  // Integer numerator keeps exact halves exact before rounding.
  return Math.floor((correct * 100) / attempts + 0.5);
}
