// Fills the one text of the table that carries placeholders.

export interface SessionSummaryValues {
  count: number;
  level: string;
  correct: number;
  attempts: number;
}

/**
 * Replaces the first {count}, {level}, {correct} and {attempts}, in that order, by the plain values.
 * The replacement is a function so that "$" in a value is never read as a replacement pattern.
 */
export function fillSessionSummary(text: string, values: SessionSummaryValues): string {
  const fills: Array<[string, string]> = [
    ["{count}", String(values.count)],
    ["{level}", values.level],
    ["{correct}", String(values.correct)],
    ["{attempts}", String(values.attempts)],
  ];
  return fills.reduce((filled, [placeholder, value]) => filled.replace(placeholder, () => value), text);
}
