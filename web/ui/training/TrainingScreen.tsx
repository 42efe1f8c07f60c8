// The home view: the lesson navigator beside the exercise card, or the completion view once a scored
// session is complete. One exercise engine lives as long as the screen.
import { useCallback, useEffect, useMemo } from "preact/hooks";
import { useExerciseEngine, type EngineSynth, type ExerciseEngineInputs, type NoteName } from "../../music";
import { afterPaint } from "../afterPaint";
import { useApi } from "../shell/apiContext";
import { useSession } from "../shell/SessionProvider";
import { useSettings } from "../shell/SettingsProvider";
import { CompletionView } from "./CompletionView";
import { DailyGoalBar } from "./DailyGoalBar";
import { useTodayCount } from "./dailyGoal";
import "./dailyGoal.css";
import { ExerciseCard } from "./ExerciseCard";
import { LessonNavigator } from "./LessonNavigator";
import { prefetchStaffRenderer } from "./prefetchStaff";
import "./training.css";

export interface TrainingScreenProps extends Pick<ExerciseEngineInputs, "onComplete"> {
  /** Choosing a lesson in the navigator ends mistake practice: the shell drops its pool. */
  onLeavePractice: () => void;
  practiceNotePool: readonly NoteName[] | null;
  synth: EngineSynth;
}

export function TrainingScreen({
  synth,
  onLeavePractice,
  onComplete,
  practiceNotePool,
}: TrainingScreenProps) {
  const api = useApi();
  const { loggedIn } = useSession();
  const { dailyGoal, initialLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature, settled } =
    useSettings();
  const inputs = {
    onComplete,
    practiceNotePool,
    loggedIn,
    initialLevel,
    iterationsPerLevel,
    responseTimeSeconds,
    noteNomenclature,
  };
  // Exercises a day that meet the user's goal; 0 (or no user) shows no bar.
  const goalShown = loggedIn && dailyGoal > 0;
  const today = useTodayCount(api, goalShown);
  const { state, engine } = useExerciseEngine(inputs, { synth, api: today.api });

  useEffect(prefetchStaffRenderer, []);
  // Where the audio output is slow to start, it starts once the screen is painted rather than on the
  // click (started during the first screen's frames, it held them back by about a tenth of a second).
  useEffect(() => afterPaint(() => synth.prepare?.()), [synth]);

  const selectLesson = useCallback(
    (level: number, lesson: number) => {
      const wasPractice = engine.getState().isPracticeSession;
      engine.selectLesson(level, lesson);
      // The lesson change ended the practice here; the shell's pool must not start it again.
      if (wasPractice && !engine.getState().isPracticeSession) onLeavePractice();
    },
    [engine, onLeavePractice],
  );

  // An answer changes none of the navigator's inputs: the same element is handed back while the
  // question is asked, played and answered, and the navigator is not rendered again for it.
  const { selectedLevel, selectedLesson, trainingParameters, masteredLessons } = state;
  const navigator = useMemo(
    () => (
      <LessonNavigator
        selectedLevel={selectedLevel}
        selectedLesson={selectedLesson}
        onSelectLesson={selectLesson}
        noteNomenclature={state.noteNomenclature}
        trainingParameters={trainingParameters}
        onChangeTrainingParameters={engine.changeTrainingParameters}
        loggedIn={state.loggedIn}
        masteredLessons={masteredLessons}
      />
    ),
    [
      selectedLevel,
      selectedLesson,
      selectLesson,
      state.noteNomenclature,
      trainingParameters,
      engine,
      state.loggedIn,
      masteredLessons,
    ],
  );

  return (
    <div class="training-screen">
      {goalShown && today.count !== null && <DailyGoalBar count={today.count} goal={dailyGoal} />}
      {/* The completion view is read out when it appears in this region. */}
      <div aria-live="polite">
        {state.sessionComplete && (
          <CompletionView state={state} onSeeResults={engine.quitExercise} onNextLesson={selectLesson} />
        )}
      </div>
      {!state.sessionComplete && (
        <div class="training-layout">
          {navigator}
          <ExerciseCard state={state} engine={engine} canStart={settled} />
        </div>
      )}
    </div>
  );
}
