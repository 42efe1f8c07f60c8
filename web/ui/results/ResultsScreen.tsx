// The summary of a finished run, with the way into (and out of) mistake practice.
import { useEffect, useRef } from "preact/hooks";
import { useLanguage } from "../../i18n";
import { gatheredNomenclature, type NoteName, type ResultsData } from "../../music";
import { degreeLabel } from "../degreeLabel";
import { Button, Card } from "../components";
import { parameterLine } from "../parameterLine";
import { useSession } from "../shell/SessionProvider";
import { useSettings } from "../shell/SettingsProvider";
import {
  mistakenNotes,
  practicePool,
  resultsButtons,
  successRate,
  verdictKey,
  type ResultsAction,
} from "./runSummary";
import "./results.css";

export interface ResultsScreenProps extends ResultsData {
  onReturn: () => void;
  onGoToProgress?: () => void;
  onPracticeMistakes?: (notes: readonly NoteName[]) => void;
  onReturnToLesson: () => void;
}

export function ResultsScreen({
  totals,
  trainingParameters,
  mistakes,
  isPracticeSession,
  onReturn,
  onGoToProgress,
  onPracticeMistakes,
  onReturnToLesson,
}: ResultsScreenProps) {
  const { t } = useLanguage();
  const { loggedIn } = useSession();
  const { noteNomenclature } = useSettings();
  const { key, mode, octaves, octaveReference } = trainingParameters;
  const missedNomenclature = gatheredNomenclature(noteNomenclature, trainingParameters.keyChange);
  const missed = mistakenNotes(mistakes);
  const rate = successRate(totals);

  // The button that ended the run is gone; focus goes to the summary so the keyboard starts here.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);

  const actions: Record<ResultsAction, () => void> = {
    practiceMistakes: () => onPracticeMistakes?.(practicePool(missed)),
    returnToLesson: onReturnToLesson,
    goToProgress: () => onGoToProgress?.(),
    returnHome: onReturn,
  };
  const buttons = resultsButtons({
    isPracticeSession,
    hasMistakes: missed.length > 0,
    loggedIn,
    canGoToProgress: onGoToProgress !== undefined,
    canPracticeMistakes: onPracticeMistakes !== undefined,
  });

  return (
    <div class="results-screen">
      <Card class="card-body results-card">
        <h1 class="results-heading" ref={heading} tabIndex={-1}>
          {t("exerciseSummary")}
        </h1>
        <p class="results-parameters muted small">
          {parameterLine(t, key, mode, octaves, noteNomenclature, octaveReference)}
        </p>
        <div class="results-figures">
          <p>
            {t("totalExercisesCompleted")}: <strong>{totals.exercises}</strong>
          </p>
          <p>
            {t("correctAnswers")}: <strong>{totals.correct}</strong>
          </p>
          <p>
            {t("totalAttemptsMade")}: <strong>{totals.attempts}</strong>
          </p>
          <p>
            {t("successRate")}: <strong>{rate}%</strong>
          </p>
        </div>
        <p class="results-verdict">{t(verdictKey(rate))}</p>
        {missed.length > 0 && (
          <section class="results-missed" aria-labelledby="results-missed-heading">
            <h2 id="results-missed-heading" class="results-missed-heading">
              {t("mistakenNotesHeading")}
            </h2>
            <ul class="results-missed-list">
              {missed.map(({ note, count }) => (
                <li key={note} class="results-missed-row">
                  <span>{degreeLabel(note, missedNomenclature, key, mode)}</span>
                  <strong>{count}×</strong>
                </li>
              ))}
            </ul>
          </section>
        )}
        <div class="results-buttons">
          {buttons.map((button) => (
            <Button key={button.action} variant={button.variant} onClick={actions[button.action]}>
              {t(button.label)}
            </Button>
          ))}
        </div>
      </Card>
    </div>
  );
}
