// What the shell shows and carries between screens, and how each handler changes it. The reads and
// writes that some handlers also start (settings, storage, the session) are the shell's own.
import { defaultTrainingParameters, emptyRunTotals, type NoteName, type ResultsData } from "../../music";

export type ViewId = "landing" | "your-progress" | "user-manual" | "auth" | "settings";

export interface ShellView {
  activeTab: ViewId;
  showResults: boolean;
  resultsData: ResultsData;
  practiceNotePool: readonly NoteName[] | null;
}

export const initialShellView: ShellView = {
  activeTab: "landing",
  showResults: false,
  resultsData: {
    totals: emptyRunTotals,
    trainingParameters: defaultTrainingParameters,
    mistakes: new Map(),
    isPracticeSession: false,
  },
  practiceNotePool: null,
};

export function goHome(view: ShellView): ShellView {
  return { ...view, showResults: false, activeTab: "landing" };
}

export function showTab(view: ShellView, id: ViewId): ShellView {
  return { ...view, showResults: false, activeTab: id };
}

export function showRunResults(view: ShellView, resultsData: ResultsData): ShellView {
  return { ...view, resultsData, showResults: true };
}

/** A new pool replaces the old one; an empty list is no pool. */
export function practiceMistakes(view: ShellView, notes: readonly NoteName[]): ShellView {
  return goHome({ ...view, practiceNotePool: notes.length > 0 ? [...notes] : null });
}

/** Leaving mistake practice: back to the lesson, a lesson chosen elsewhere, or one picked in the navigator. */
export function clearPracticePool(view: ShellView): ShellView {
  return view.practiceNotePool === null ? view : { ...view, practiceNotePool: null };
}
