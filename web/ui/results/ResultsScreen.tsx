// PLACEHOLDER: the contract the shell relies on; the screen itself is being built.
import type { NoteName, NoteNomenclature, TrainingParameters } from "../../music";

export interface ResultsScreenProps {
  exercises: number;
  attempts: number;
  trainingParameters: TrainingParameters;
  mistakes: ReadonlyMap<NoteName, number>;
  isPracticeSession: boolean;
  noteNomenclature: NoteNomenclature;
  loggedIn: boolean;
  onReturn: () => void;
  onGoToProgress?: () => void;
  onPracticeMistakes?: (notes: readonly NoteName[]) => void;
  onReturnToLesson: () => void;
}

export function ResultsScreen(_props: ResultsScreenProps) {
  return <div class="results-screen" />;
}
