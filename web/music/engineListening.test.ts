// When the screen may hear a sung answer: after the question's note has ended, until the question closes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ExerciseEngine } from "./engine";
import { browserClock, browserTimers } from "./enginePorts";
import { defaultTrainingParameters, type TrainingParameters } from "./parameters";
import { trainingParametersStorageKey } from "./storedParameters";
import { levelLessonStorageKey } from "./storedSelection";
import { drawFor, FakeApi, memoryStorage, RecordingSynth, scriptedRandom } from "./testing/fakes";

/** Lesson 1 of level 1 asking Mi in the anchor octave. */
function miQuestion(parameters: Partial<TrainingParameters> = {}) {
  const storage = memoryStorage({
    [levelLessonStorageKey]: JSON.stringify({ level: 1, lesson: 1 }),
    [trainingParametersStorageKey]: JSON.stringify({ ...defaultTrainingParameters, ...parameters }),
  });
  const engine = new ExerciseEngine(
    { onComplete: () => undefined },
    {
      synth: new RecordingSynth(),
      api: new FakeApi(),
      random: scriptedRandom(drawFor(1, 4), 0),
      storage,
      timers: browserTimers,
      clock: browserClock,
    },
  );
  engine.startExercise();
  return engine;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("listenFrom", () => {
  it("is set once the question note sounds, to the end of that note, and cleared when the question closes", () => {
    const engine = miQuestion();
    expect(engine.getState().listenFrom).toBeNull(); // the chord is still sounding
    vi.advanceTimersByTime(1500);
    expect(engine.getState().listenFrom).toBe(Date.now() + 1050);
    engine.submitAnswer("Mi");
    expect(engine.getState().listenFrom).toBeNull();
  });

  it("moves past a replay, and past the retry replay from the moment of a wrong try", () => {
    const engine = miQuestion({ playbackScaleOnError: false });
    vi.advanceTimersByTime(3000);
    engine.replayNote();
    expect(engine.getState().listenFrom).toBe(Date.now() + 1050);
    vi.advanceTimersByTime(2000);
    engine.submitAnswer("Sol");
    expect(engine.getState().listenFrom).toBe(Date.now() + 500 + 1050);
    vi.advanceTimersByTime(500);
    expect(engine.getState().listenFrom).toBe(Date.now() + 1050);
    engine.submitAnswer("Mi");
    expect(engine.getState()).toMatchObject({ listenFrom: null, correctAnswer: true, attemptCount: 2 });
  });

  it.each([
    ["chord", 1550],
    ["tonic", 1250],
    // Four chords of 600 ms.
    ["cadence", 2450],
  ] as const)("moves past the %s replayed while the question is open", (referenceSound, soundMs) => {
    const engine = miQuestion({ referenceSound });
    vi.advanceTimersByTime(3000);
    engine.replayReference();
    expect(engine.getState().listenFrom).toBe(Date.now() + soundMs);
  });

  it.each([
    ["a wrong answer with the scale", (e: ExerciseEngine) => e.submitAnswer("Sol")],
    ["a reveal", (e: ExerciseEngine) => e.revealAnswer()],
    ["a lesson change", (e: ExerciseEngine) => e.selectLesson(1, 2)],
  ])("is cleared by %s", (_, close) => {
    const engine = miQuestion();
    vi.advanceTimersByTime(1500);
    close(engine);
    expect(engine.getState().listenFrom).toBeNull();
  });
});
