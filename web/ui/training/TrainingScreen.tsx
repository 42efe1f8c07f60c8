// PLACEHOLDER: the contract the shell relies on; the screen itself is being built.
import type { ApiClient } from "../../api";
import type { EngineSynth, NoteName, NoteNomenclature, TrainingParameters } from "../../music";

export interface TrainingScreenProps {
  onComplete: (
    exercises: number,
    attempts: number,
    trainingParameters: TrainingParameters,
    mistakes: ReadonlyMap<NoteName, number>,
    isPracticeSession: boolean,
  ) => void;
  /** Choosing a lesson in the navigator ends mistake practice: the shell drops its pool. */
  onLeavePractice: () => void;
  loggedIn: boolean;
  initialLevel: number;
  iterationsPerLevel: number | null;
  responseTimeSeconds: number | null;
  noteNomenclature: NoteNomenclature;
  practiceNotePool: readonly NoteName[] | null;
  api: Pick<ApiClient, "apiPostResult" | "apiGetResults">;
  synth: EngineSynth;
}

export function TrainingScreen(_props: TrainingScreenProps) {
  return <div class="training-screen" />;
}
