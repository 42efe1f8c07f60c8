// What the results screen derives from a finished run: the verdict, the missed notes in the order
// they are practised, and which buttons it offers.
import type { StringKey } from "../../i18n";
import { runSuccessRate, type NoteName, type RunTotals } from "../../music";

export interface MistakenNote {
  note: NoteName;
  count: number;
}

/** Highest count first; equal counts keep the order in which the notes first failed. */
export function mistakenNotes(mistakes: ReadonlyMap<NoteName, number>): MistakenNote[] {
  const entries: MistakenNote[] = [];
  for (const [note, count] of mistakes) {
    if (count > 0) entries.push({ note, count });
  }
  // Array.prototype.sort is stable, which is what keeps the first-failure order among equals.
  return entries.sort((a, b) => b.count - a.count);
}

/** The notes a practice run asks, in the list's order; never repeats a note. */
export function practicePool(list: readonly MistakenNote[]): NoteName[] {
  return list.map((entry) => entry.note);
}

export function successRate(totals: RunTotals): number {
  return runSuccessRate(totals);
}

export function verdictKey(rate: number): StringKey {
  return rate === 100 ? "perfectScore" : "keepPracticing";
}

export type ResultsAction = "practiceMistakes" | "returnToLesson" | "goToProgress" | "returnHome";

export interface ResultsButton {
  action: ResultsAction;
  label: StringKey;
  variant: "primary" | "secondary";
}

export interface ResultsButtonsInput {
  isPracticeSession: boolean;
  hasMistakes: boolean;
  loggedIn: boolean;
  /** The shell gave an operation for the progress screen. */
  canGoToProgress: boolean;
  /** The shell gave an operation for mistake practice. */
  canPracticeMistakes: boolean;
}

/** The row of buttons, in the order shown. */
export function resultsButtons(input: ResultsButtonsInput): ResultsButton[] {
  const practice = input.hasMistakes && input.canPracticeMistakes;
  if (input.isPracticeSession) {
    return [
      ...(practice
        ? [{ action: "practiceMistakes", label: "continuePracticingBtn", variant: "primary" } as const]
        : []),
      { action: "returnToLesson", label: "returnToLessonBtn", variant: "secondary" },
    ];
  }
  return [
    ...(practice
      ? [{ action: "practiceMistakes", label: "practiceMistakenNotesBtn", variant: "secondary" } as const]
      : []),
    ...(input.loggedIn && input.canGoToProgress
      ? [{ action: "goToProgress", label: "seeYourProgress", variant: "secondary" } as const]
      : []),
    { action: "returnHome", label: "returnHome", variant: "primary" },
  ];
}
