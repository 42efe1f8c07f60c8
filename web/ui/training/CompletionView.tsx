// Shown in place of the navigator and the exercise card once a scored session is complete.
import { useEffect, useRef } from "preact/hooks";
import { Button, Card } from "../components";
import { useLanguage } from "../../i18n";
import type { ExerciseSnapshot } from "../../music";
import { currentParameterLine, sessionSummaryLine } from "./exerciseView";

export interface CompletionViewProps {
  state: ExerciseSnapshot;
  onSeeResults: () => void;
  /** Opens the lesson that the run's mastery unlocked. */
  onNextLesson: (level: number, lesson: number) => void;
}

export function CompletionView({ state, onSeeResults, onNextLesson }: CompletionViewProps) {
  const { t } = useLanguage();
  const actions = useRef<HTMLDivElement>(null);
  const next = state.nextLesson;
  // The control that completed the session is gone with the card; keyboard users go on from here.
  useEffect(() => {
    if (document.activeElement === document.body || document.activeElement === null) {
      actions.current?.querySelector("button")?.focus();
    }
  }, []);
  return (
    <Card class="completion-view card-body">
      <h1 class="completion-title">{t("scoredSessionComplete")}</h1>
      <p class="completion-summary">{sessionSummaryLine(t, state)}</p>
      <p class="muted small">{currentParameterLine(t, state)}</p>
      <div ref={actions} class="completion-actions">
        <Button variant="primary" size="lg" onClick={onSeeResults}>
          {t("seeResults")}
        </Button>
        {next !== null && (
          <Button variant="secondary" size="lg" onClick={() => onNextLesson(next.level, next.lesson)}>
            {t("nextLesson")}
          </Button>
        )}
      </div>
    </Card>
  );
}
