// The exercise: what is being trained, the controls of the question, the verdict, the answer buttons,
// the counters, the closed question's interval and the keyboard help. The engine decides; this draws.
import { useEffect, useRef } from "preact/hooks";
import { Keyboard, Timer } from "lucide-preact";
import { Button, Card } from "../components";
import { useLanguage } from "../../i18n";
import { intervalNameKey, type ExerciseEngine, type ExerciseSnapshot } from "../../music";
import { AnswerCard } from "./AnswerCard";
import { NoteButtons } from "./NoteButtons";
import { SingingMeter } from "./SingingMeter";
import { useWideLayout } from "./useWideLayout";
import {
  announcementKey,
  answerHeading,
  currentParameterLine,
  exerciseCardParts,
  isCountdownUrgent,
  gatheredNamingOf,
  namingOf,
  noteButtonViews,
  practiceBanner,
  replayReferenceKey,
  scaleLine,
  shortcutHelp,
} from "./exerciseView";

export interface ExerciseCardProps {
  state: ExerciseSnapshot;
  engine: ExerciseEngine;
  /** Start waits for the account's settings, which would otherwise start the screen anew under the run. */
  canStart: boolean;
}

/**
 * Start, Continue and the note buttons go away or turn off when pressed. When the focus was in the card
 * and has fallen out with them, it moves to the button that carries the exercise on.
 */
function useFocusKeeper() {
  const card = useRef<HTMLDivElement>(null);
  const focusWithin = useRef(false);
  useEffect(() => {
    const active = document.activeElement;
    const lost =
      active === null ||
      active === document.body ||
      (active instanceof HTMLButtonElement && active.disabled) ||
      !active.isConnected;
    if (focusWithin.current && lost) card.current?.querySelector<HTMLElement>("[data-main-action]")?.focus();
  });
  const onFocusIn = () => {
    focusWithin.current = true;
  };
  const onFocusOut = (event: FocusEvent) => {
    const next = event.relatedTarget;
    if (next instanceof Node && !card.current?.contains(next)) focusWithin.current = false;
  };
  return { card, onFocusIn, onFocusOut };
}

export function ExerciseCard({ state, engine, canStart }: ExerciseCardProps) {
  const { t } = useLanguage();
  const parts = exerciseCardParts(state);
  const naming = namingOf(state);
  const { card, onFocusIn, onFocusOut } = useFocusKeeper();
  // Narrow windows put the navigator above the card, not to its left.
  const wide = useWideLayout();
  const verdict = announcementKey(state);
  const note = state.currentNote;
  const intervalName = note !== null ? t(intervalNameKey(note, state.mode)) : "";
  const replayReference = replayReferenceKey(state.trainingParameters.referenceSound);

  return (
    <Card class="exercise-card">
      <div ref={card} class="exercise-card-body" onFocusIn={onFocusIn} onFocusOut={onFocusOut}>
        <h1 class="exercise-title">{t("earTrainingExercise")}</h1>
        <p class="parameter-line">{currentParameterLine(t, state)}</p>
        {parts.practiceBanner && (
          <p class="practice-banner">
            {practiceBanner(t, state.effectiveLesson.playableNotes, gatheredNamingOf(state))}
          </p>
        )}
        <p class="exercise-instructions">{t("exerciseInstructions")}</p>

        {/* One line whatever it holds, so that nothing below it moves as the question goes on. */}
        <div class="status-slot">
          {parts.selectLevelPrompt && (
            <p class="muted small">{t(wide ? "selectLevelPrompt" : "selectLevelPromptNarrow")}</p>
          )}
          {parts.counterLine && (
            <div class="counter-line">
              {parts.sessionCounter && (
                <span>
                  {t("session")}: {state.sessionCount} / {state.iterationsPerLevel}
                </span>
              )}
              {parts.countdown && state.timeLeft !== null && (
                <span class={isCountdownUrgent(state.timeLeft) ? "countdown countdown-urgent" : "countdown"}>
                  <Timer size={16} aria-hidden="true" /> {state.timeLeft}s
                </span>
              )}
            </div>
          )}
        </div>

        {/* Start, the controls of the open question and those of the closed one share one row. */}
        <div class="action-row">
          {parts.actions === "start" && (
            <Button
              variant="primary"
              size="lg"
              data-main-action
              disabled={!canStart}
              onClick={engine.startExercise}
            >
              {t("start")}
            </Button>
          )}
          {parts.actions === "listen" && (
            <>
              <Button variant="secondary" data-main-action onClick={engine.replayNote}>
                {t("rePlay")}
              </Button>
              {replayReference !== null && (
                <Button variant="secondary" onClick={engine.replayReference}>
                  {t(replayReference)}
                </Button>
              )}
              <Button variant="soft" onClick={engine.revealAnswer}>
                {t("answer")}
              </Button>
            </>
          )}
          {parts.continueRow && (
            <>
              <Button variant="primary" data-main-action onClick={engine.continueExercise}>
                {t("continueLabel")}
              </Button>
              <Button variant="secondary" onClick={engine.quitExercise}>
                {t("quit")}
              </Button>
            </>
          )}
        </div>

        {/* The verdicts are read out as they change; a repeated wrong try is a new message. */}
        <div class="verdict" aria-live="polite">
          {verdict !== null && verdict !== "scoredSessionComplete" && (
            <p
              key={`${verdict}-${state.attemptCount}`}
              class={
                verdict === "correctAnswerFeedback"
                  ? "verdict-text text-primary"
                  : "verdict-text text-destructive"
              }
            >
              {t(verdict)}
            </p>
          )}
        </div>

        <NoteButtons buttons={noteButtonViews(state)} onAnswer={engine.submitAnswer} />
        <SingingMeter state={state} onAnswer={engine.submitAnswer} />

        {/* Room for the closed question's answer is kept right under the buttons, Start or not. */}
        <div class="answer-area">
          {parts.scaleBlock && (
            <div class="scale-block">
              {state.scaleNotes.length > 0 && <p class="scale-line">{scaleLine(state)}</p>}
              {note !== null && (
                <>
                  <p class="muted small">
                    {t("interval")}: {intervalName}
                  </p>
                  <Button variant="secondary" onClick={engine.playIntervalDemo}>
                    {t("playInterval")}
                  </Button>
                </>
              )}
            </div>
          )}
          {parts.answerCard && note !== null && (
            <AnswerCard
              heading={answerHeading(t, state, note)}
              keyName={state.questionKey}
              note={note}
              mode={state.mode}
              octaveReference={state.trainingParameters.octaveReference}
            />
          )}
        </div>

        <div class="counters">
          <p>
            {t("exercisesCompleted")}: {state.closedCount}
          </p>
          <p>
            {t("correctAnswers")}: {state.correctCount}
          </p>
          <p>
            {t("totalAttempts")}: {state.attemptCount}
          </p>
        </div>

        <p class="progress-notice">
          {t(state.loggedIn ? "loggedInProgressionNotice" : "anonymousNoProgressLockNotice")}
        </p>
        <p class="shortcut-box">
          <Keyboard size={16} aria-hidden="true" class="shortcut-icon" />
          <span>
            <strong>{t("keyboardShortcuts")}</strong>:{" "}
            {shortcutHelp(t, state.answerNotes, naming, state.trainingParameters.referenceSound)}
          </span>
        </p>
      </div>
    </Card>
  );
}
