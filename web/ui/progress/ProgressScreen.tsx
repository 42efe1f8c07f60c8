// PLACEHOLDER: the contract the shell relies on; the screen itself is being built.
import type { ApiClient } from "../../api";
import type { NoteNomenclature } from "../../music";

export interface ProgressScreenProps {
  loggedIn: boolean;
  username: string | null;
  noteNomenclature: NoteNomenclature;
  onGoToLogin: () => void;
  onGoToLesson: (level: number, lesson: number) => void;
  onBackToTraining: () => void;
  api: Pick<ApiClient, "apiGetResults">;
}

export function ProgressScreen(_props: ProgressScreenProps) {
  return <div class="progress-screen" />;
}
