import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lessonById } from "./curriculum";
import { ExerciseEngine, type ExerciseEngineInputs } from "./engine";
import { browserClock, browserTimers } from "./enginePorts";
import { defaultTrainingParameters, type TrainingParameters } from "./parameters";
import { trainingParametersStorageKey } from "./storedParameters";
import { levelLessonStorageKey } from "./storedSelection";
import { drawFor, FakeApi, memoryStorage, RecordingSynth, scriptedRandom } from "./testing/fakes";
import type { NoteName, OctaveReference } from "../shared/musicTypes";

interface Setup {
  inputs?: Partial<ExerciseEngineInputs>;
  selection?: { level: number; lesson: number } | string;
  parameters?: Partial<TrainingParameters>;
  /** Two draws per question: the note, then the octave shift. */
  draws?: number[];
}

function setup({ inputs = {}, selection, parameters, draws = [] }: Setup = {}) {
  const stored: Record<string, string> = {};
  if (selection !== undefined) {
    stored[levelLessonStorageKey] = typeof selection === "string" ? selection : JSON.stringify(selection);
  }
  if (parameters !== undefined) {
    stored[trainingParametersStorageKey] = JSON.stringify({ ...defaultTrainingParameters, ...parameters });
  }
  const storage = memoryStorage(stored);
  const synth = new RecordingSynth();
  const api = new FakeApi();
  const random = scriptedRandom(...draws);
  const completions: unknown[][] = [];
  const engine = new ExerciseEngine(
    {
      onComplete: (r) =>
        void completions.push([r.totals, r.trainingParameters, r.mistakes, r.isPracticeSession]),
      ...inputs,
    },
    { synth, api, random, storage, timers: browserTimers, clock: browserClock },
  );
  return { engine, synth, api, storage, random, completions, state: () => engine.getState() };
}

/** Both Do buttons answer "Do", which is right for a HighDo question too. */
function rightAnswer(note: NoteName | null): NoteName {
  if (note === null) throw new Error("no question is open");
  return note === "HighDo" ? "Do" : note;
}

const lesson1 = (note: NoteName) => drawFor(["Do", "Mi", "Sol", "HighDo"].indexOf(note), 4);
const loggedIn = { loggedIn: true };

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("starting selection", () => {
  it.each<[string, Setup["selection"], [number, number]]>([
    ["nothing stored: the default level, lesson 1", undefined, [3, 1]],
    ["a stored selection wins over the default level", { level: 2, lesson: 5 }, [2, 5]],
    ["an unreadable selection: the default level", "{oops", [3, 1]],
  ])("%s", (_, selection, [level, lesson]) => {
    const { state } = setup({ selection, inputs: { initialLevel: 3 } });
    expect([state().selectedLevel, state().selectedLesson]).toEqual([level, lesson]);
    expect(state().started).toBe(false);
  });

  it.each<[readonly NoteName[] | null | undefined, boolean, readonly NoteName[]]>([
    [undefined, false, ["Do", "Mi", "Sol", "HighDo"]],
    [null, false, ["Do", "Mi", "Sol", "HighDo"]],
    [[], false, ["Do", "Mi", "Sol", "HighDo"]],
    [["HighDo", "Re"], true, ["HighDo", "Re"]],
  ])("a practice pool of %j makes a practice session: %s", (practiceNotePool, practice, notes) => {
    const { state } = setup({ selection: { level: 1, lesson: 1 }, inputs: { practiceNotePool } });
    expect(state().isPracticeSession).toBe(practice);
    expect(state().effectiveLesson.playableNotes).toEqual(notes);
  });

  it("keeps only the playback fields of the stored parameters", () => {
    const { state } = setup({
      parameters: { key: "Eb", instrument: "organ", mode: "minor", octaves: 5, resolveToDo: true },
    });
    expect(state().trainingParameters).toEqual({
      key: "Eb",
      instrument: "organ",
      chordVolume: 1.5,
      referenceSound: "chord",
      octaveReference: "C3",
      playbackScaleOnError: true,
      resolveToDo: true,
      focusWeakNotes: false,
      keyChange: "keyFixed",
      answerBySinging: false,
    });
    expect(state().mode).toBe("major");
    expect(state().effectiveLesson.octaves).toBe(1);
  });
});

describe("reference sound and lead-in", () => {
  it.each([
    ["chord", "chord", 1500],
    ["tonic", "tonic", 1500],
    ["none", undefined, 300],
  ] as const)("reference %s", (referenceSound, kind, noteAt) => {
    const { engine, synth } = setup({
      selection: { level: 2, lesson: 1 },
      parameters: { referenceSound, key: "D", instrument: "piano", chordVolume: 0.75, octaveReference: "C4" },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(noteAt - 1);
    expect(synth.notes()).toEqual([]);
    vi.advanceTimersByTime(1);
    const reference = { key: "D", instrument: "piano", volume: 0.75, ref: "C4", at: 0 };
    const expected = [
      ...(kind === "chord" ? [{ kind, mode: "minor", ...reference }] : []),
      ...(kind === "tonic" ? [{ kind, ...reference }] : []),
      {
        kind: "note",
        at: noteAt,
        note: "Sol",
        key: "D",
        mode: "minor",
        shift: 0,
        instrument: "piano",
        ref: "C4",
      },
    ];
    expect(synth.calls).toEqual(expected);
  });

  // A Sol question in C sounds Do to HighDo (demo, scale, resolution): C2 to C7 leaves C3 one octave
  // down and three up, C4 two either way.
  it.each<[OctaveReference, number, number]>([
    ["C3", 0, -1],
    ["C3", 0.999, 3],
    ["C4", 0, -2],
    ["C4", 0.999, 2],
  ])(
    "shifts lesson 6 notes only as far as they stay audible (%s, draw %d: %d), the reference stays put",
    (ref, draw, shift) => {
      const { engine, synth } = setup({
        selection: { level: 1, lesson: 6 },
        parameters: { octaveReference: ref },
        draws: [drawFor(4, 8), draw],
      });
      engine.startExercise();
      vi.advanceTimersByTime(1500);
      expect(
        synth.calls.map((c) => (c.kind === "note" ? [c.note, c.shift] : [c.kind, "ref" in c && c.ref])),
      ).toEqual([
        ["chord", ref],
        ["Sol", shift],
      ]);
    },
  );
});

describe("retry mode", () => {
  it("counts every try, records one correct result and replays the note 500 ms after each wrong try", () => {
    const { engine, synth, api, state } = setup({
      inputs: loggedIn,
      selection: { level: 1, lesson: 1 },
      parameters: { playbackScaleOnError: false },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(2000);
    for (const wrong of ["Re", "Sol", "Do"] as const) {
      engine.submitAnswer(wrong);
      expect(state()).toMatchObject({ wrongAnswer: true, answered: false });
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(700);
    engine.submitAnswer("Mi");

    expect(state()).toMatchObject({
      attemptCount: 4,
      correctCount: 1,
      answered: true,
      correctAnswer: true,
      wrongAnswer: false,
    });
    expect(state().mistakes.size).toBe(0);
    expect(synth.notes().map((n) => [n.note, n.at])).toEqual([
      ["Mi", 1500],
      ["Mi", 2500],
      ["Mi", 2600],
      ["Mi", 2700],
    ]);
    expect(api.posted).toEqual([
      {
        level: 1,
        lesson: 1,
        note: "Mi",
        correct: true,
        timedOut: false,
        attempts: 4,
        responseTimeMs: 1500,
        octaves: "1",
        key: "C",
        mode: "major",
        wrongAnswers: ["Re", "Sol", "Do"],
      },
    ]);
    expect(Object.keys(api.posted[0])).toEqual([
      "level",
      "lesson",
      "note",
      "correct",
      "timedOut",
      "attempts",
      "responseTimeMs",
      "octaves",
      "key",
      "mode",
      "wrongAnswers",
    ]);
  });
});

describe("scale mode", () => {
  it("closes a wrong Sol in augmented and plays Do, Re, Mi, Sol 450 ms apart", () => {
    const { engine, synth, api, state } = setup({
      inputs: loggedIn,
      selection: { level: 5, lesson: 5 },
      // Lesson 5 without Fa: Do, Re, Mi, Sol, La, Si, HighDo; one octave down.
      draws: [drawFor(3, 7), drawFor(0, 3)],
    });
    engine.startExercise();
    vi.advanceTimersByTime(2000);
    engine.submitAnswer("La");
    expect(state()).toMatchObject({
      answered: true,
      wrongAnswer: true,
      correctAnswer: false,
      scaleProgress: 1,
    });
    expect(state().scaleNotes).toEqual(["Do", "Re", "Mi", "Sol"]);
    const progress = [state().scaleProgress];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(450);
      progress.push(state().scaleProgress);
    }
    expect(progress).toEqual([1, 2, 3, 4]);
    expect(synth.notes().map((n) => [n.note, n.at, n.mode, n.shift])).toEqual([
      ["Sol", 1500, "augmented", -1],
      ["Do", 2000, "augmented", -1],
      ["Re", 2450, "augmented", -1],
      ["Mi", 2900, "augmented", -1],
      ["Sol", 3350, "augmented", -1],
    ]);
    expect(api.posted).toEqual([
      expect.objectContaining({
        level: 5,
        lesson: 5,
        note: "Sol",
        correct: false,
        timedOut: false,
        attempts: 1,
        responseTimeMs: 500,
        mode: "augmented",
      }),
    ]);
    expect([...state().mistakes]).toEqual([["Sol", 1]]);
  });

  it("keeps the order in which notes first failed", () => {
    const { engine, random, state } = setup({
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    engine.submitAnswer("Re");
    // After Sol the candidates are Do, Mi, HighDo.
    for (const draw of [drawFor(1, 3), lesson1("Sol")]) {
      random.push(draw, 0);
      engine.continueExercise();
      engine.submitAnswer("Re");
    }
    expect([...state().mistakes]).toEqual([
      ["Sol", 2],
      ["Mi", 1],
    ]);
  });
});

describe("response time", () => {
  it("times out 10 s after the note with the wrong tries counted, the countdown falling each second", () => {
    const { engine, api, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 10 },
      selection: { level: 1, lesson: 1 },
      parameters: { playbackScaleOnError: false },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    const shown = [state().timeLeft];
    vi.advanceTimersByTime(1500);
    shown.push(state().timeLeft);
    engine.submitAnswer("Re");
    engine.submitAnswer("Sol");
    for (let second = 1; second < 10; second++) {
      vi.advanceTimersByTime(1000);
      shown.push(state().timeLeft);
    }
    expect(shown).toEqual([10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1]);
    vi.advanceTimersByTime(999);
    expect(state()).toMatchObject({ answered: false, wrongAnswer: true });
    vi.advanceTimersByTime(1);
    expect(state()).toMatchObject({ answered: true, wrongAnswer: false, attemptCount: 2, correctCount: 0 });
    expect(api.posted).toEqual([
      expect.objectContaining({
        note: "Mi",
        correct: false,
        timedOut: true,
        attempts: 2,
        responseTimeMs: 10000,
      }),
    ]);
    expect([...state().mistakes]).toEqual([["Mi", 1]]);
    vi.advanceTimersByTime(5000);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("scored sessions", () => {
  it("does not count revealed answers", () => {
    const { engine, api, random, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 3 },
      selection: { level: 1, lesson: 4 },
    });
    engine.startExercise();
    for (let i = 0; i < 3; i++) {
      engine.revealAnswer();
      expect(state()).toMatchObject({ answered: true, wrongAnswer: false });
      engine.continueExercise();
    }
    expect(state()).toMatchObject({
      sessionCount: 0,
      sessionComplete: false,
      attemptCount: 0,
      correctCount: 0,
    });
    expect(api.posted).toEqual([]);

    for (let i = 0; i < 3; i++) {
      random.push(0.9, 0);
      if (i > 0) engine.continueExercise();
      engine.submitAnswer(rightAnswer(state().currentNote));
    }
    expect(state()).toMatchObject({ sessionCount: 3, sessionComplete: true, correctCount: 3 });
    expect(api.posted).toHaveLength(3);
  });

  it.each([
    [
      "a correct answer",
      (e: ExerciseEngine) => e.submitAnswer("Mi"),
      { correct: true, timedOut: false, attempts: 1, wrongAnswers: [] },
    ],
    [
      "a wrong answer with the scale",
      (e: ExerciseEngine) => e.submitAnswer("Re"),
      { correct: false, timedOut: false, attempts: 1, wrongAnswers: ["Re"] },
    ],
    [
      "a time-out",
      () => vi.advanceTimersByTime(5000),
      { correct: false, timedOut: true, attempts: 0, wrongAnswers: [] },
    ],
  ])("with one question per session, %s completes it", async (_, close, verdict) => {
    const { engine, api, synth, completions, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 1, responseTimeSeconds: 5 },
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    close(engine);
    expect(state()).toMatchObject({ sessionComplete: true, sessionCount: 1, answered: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getResultsCalls).toBe(2);
    // The closed question's clock is gone: no later time-out is posted.
    vi.advanceTimersByTime(10_000);
    expect(api.posted).toEqual([expect.objectContaining({ note: "Mi", ...verdict })]);
    expect(vi.getTimerCount()).toBe(0);

    const references = synth.calls.filter((c) => c.kind === "chord").length;
    engine.continueExercise();
    expect(synth.calls.filter((c) => c.kind === "chord")).toHaveLength(references);
    engine.quitExercise();
    expect(completions).toHaveLength(1);
  });

  it("hands the run's totals and the full parameter record to the shell on quit", () => {
    const { engine, completions } = setup({
      selection: { level: 2, lesson: 5 },
      inputs: { practiceNotePool: ["Re", "Fa"] },
      draws: [0, drawFor(1, 3)],
    });
    engine.startExercise();
    engine.submitAnswer("Mi");
    engine.quitExercise();
    expect(completions).toEqual([
      [
        { exercises: 1, correct: 0, attempts: 1, untriedTimeouts: 0 },
        { ...defaultTrainingParameters, mode: "minor", octaves: 3 },
        new Map([["Re", 1]]),
        true,
      ],
    ]);
  });

  // Each step closes one question (or reveals it) of lesson 4, whose notes are drawn by index.
  type Step = "timeout" | "tryThenTimeout" | "wrong" | "right" | "retryThenRight" | "reveal";
  it.each<
    [
      string,
      boolean,
      Step[],
      { exercises: number; correct: number; attempts: number; untriedTimeouts: number },
    ]
  >([
    [
      "a time-out, a failed question, three right and a reveal",
      true,
      ["timeout", "wrong", "right", "right", "right", "reveal"],
      { exercises: 5, correct: 3, attempts: 4, untriedTimeouts: 1 },
    ],
    [
      "retries count as tries, a time-out after a try is no extra one",
      false,
      ["retryThenRight", "tryThenTimeout", "reveal", "right"],
      { exercises: 3, correct: 2, attempts: 4, untriedTimeouts: 0 },
    ],
  ])("counts closed questions, not revealed ones: %s", (_, scale, steps, totals) => {
    const { engine, random, completions, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 5 },
      selection: { level: 1, lesson: 4 },
      parameters: { playbackScaleOnError: scale },
    });
    engine.startExercise();
    steps.forEach((step, i) => {
      if (i > 0) {
        random.push(0.9, 0);
        engine.continueExercise();
      }
      vi.advanceTimersByTime(1500);
      const right = rightAnswer(state().currentNote);
      const wrong: NoteName = right === "Re" ? "Mi" : "Re";
      if (step === "timeout") vi.advanceTimersByTime(5000);
      if (step === "tryThenTimeout") {
        engine.submitAnswer(wrong);
        vi.advanceTimersByTime(5000);
      }
      if (step === "wrong") engine.submitAnswer(wrong);
      if (step === "right") engine.submitAnswer(right);
      if (step === "retryThenRight") {
        engine.submitAnswer(wrong);
        engine.submitAnswer(right);
      }
      if (step === "reveal") engine.revealAnswer();
      expect(state().answered).toBe(true);
    });
    expect(state().closedCount).toBe(totals.exercises);
    engine.quitExercise();
    expect(completions[0][0]).toEqual(totals);
  });
});

describe("practice", () => {
  it("asks only the pool's notes but answers with every note of the lesson", () => {
    const { engine, random, state } = setup({
      selection: { level: 1, lesson: 1 },
      inputs: { practiceNotePool: ["Do", "HighDo"] },
      draws: [0, 0],
    });
    expect(state().answerNotes).toEqual(["Do", "Mi", "Sol", "HighDo"]);
    engine.startExercise();
    const asked = [state().currentNote];
    engine.handleNoteKey("e");
    expect(state()).toMatchObject({ attemptCount: 1, wrongAnswer: true, answered: true, wrongPick: 3 });
    for (const draw of [0.1, 0.9, 0.5]) {
      random.push(draw, 0);
      engine.continueExercise();
      asked.push(state().currentNote);
      engine.handleNoteKey("g");
    }
    expect(new Set(asked)).toEqual(new Set(["Do", "HighDo"]));
    expect(state()).toMatchObject({ attemptCount: 4, correctCount: 0 });
  });
});

describe("nobody logged in", () => {
  it("posts nothing, has no countdown and never completes", async () => {
    const { engine, api, random, state } = setup({
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Do"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Do");
    random.push(0, 0);
    engine.continueExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Re");
    vi.advanceTimersByTime(60_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(state()).toMatchObject({
      timeLeft: null,
      sessionCount: 0,
      sessionComplete: false,
      correctCount: 1,
      attemptCount: 2,
    });
    expect(api.posted).toEqual([]);
    expect(api.getResultsCalls).toBe(0);
    expect(state().masteredLessons.size).toBe(0);
  });
});

describe("limits of 0", () => {
  it("count as none: no countdown, no time-out and no scored session", () => {
    const { engine, api, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 0, responseTimeSeconds: 0 },
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    expect(state().timeLeft).toBeNull();
    vi.advanceTimersByTime(1500);
    expect(vi.getTimerCount()).toBe(0);
    engine.submitAnswer("Mi");
    expect(state()).toMatchObject({ timeLeft: null, sessionCount: 0, sessionComplete: false });
    expect(api.posted).toHaveLength(1);
  });
});

describe("answers before the note", () => {
  it("judges them as usual and records no response time", () => {
    const { engine, api, state } = setup({
      inputs: loggedIn,
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1000);
    engine.submitAnswer("Sol");
    expect(state().correctAnswer).toBe(true);
    expect(api.posted).toHaveLength(1);
    expect(api.posted[0]).not.toHaveProperty("responseTimeMs");
    expect(api.posted[0]).toMatchObject({ note: "Sol", correct: true, attempts: 1 });
  });

  const closings = [
    ["a reveal", (e: ExerciseEngine) => e.revealAnswer(), 0],
    ["a correct answer", (e: ExerciseEngine) => e.submitAnswer("Sol"), 1],
    ["a wrong answer with the scale", (e: ExerciseEngine) => e.submitAnswer("Re"), 1],
    ["a lesson change", (e: ExerciseEngine) => e.selectLesson(1, 2), 0],
    ["quitting", (e: ExerciseEngine) => e.quitExercise(), 0],
    ["leaving the screen", (e: ExerciseEngine) => e.dispose(), 0],
  ] as const;
  // Closed at 1000 ms the question is still in its lead-in; at 3200 ms its clock shows 9.
  const phases = [
    ["before the note", 1000, 10],
    ["after the note", 3200, 9],
  ] as const;

  it.each(
    phases.flatMap(([phase, closeAt, shown]) =>
      closings.map(([closing, close, results]) => [phase, closing, closeAt, shown, close, results] as const),
    ),
  )("%s, %s stops the clock for good and records nothing more", (_, __, closeAt, shown, close, results) => {
    const { engine, api, synth, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 10 },
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(closeAt);
    close(engine);
    expect(state().timeLeft).toBe(shown);
    vi.advanceTimersByTime(30_000);
    // The lead-in of a question closed before it stays silent.
    expect(synth.notes().filter((n) => n.at === 1500)).toHaveLength(closeAt > 1500 ? 1 : 0);
    expect(api.posted).toHaveLength(results);
    expect(api.posted.filter((r) => r.timedOut)).toEqual([]);
    expect(state().timeLeft).toBe(shown);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a question without a note", () => {
  it("sounds only the reference and can only be revealed, continued or quit", () => {
    const { engine, synth, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 5, practiceNotePool: ["Fa"] },
      selection: { level: 5, lesson: 1 },
    });
    engine.startExercise();
    vi.advanceTimersByTime(10_000);
    expect(synth.calls.map((c) => c.kind)).toEqual(["chord"]);
    engine.submitAnswer("Fa");
    engine.handleNoteKey("f");
    expect(state()).toMatchObject({ currentNote: null, attemptCount: 0, answered: false, timeLeft: 5 });
    engine.revealAnswer();
    engine.continueExercise();
    expect(synth.calls.map((c) => c.kind)).toEqual(["chord", "chord"]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("keyboard", () => {
  it("ignores F in level 5, where Fa does not exist", () => {
    const { engine, state } = setup({ selection: { level: 5, lesson: 2 }, draws: [0, 0] });
    engine.startExercise();
    engine.handleNoteKey("f");
    engine.handleNoteKey("F");
    expect(state()).toMatchObject({ attemptCount: 0, answered: false });
    engine.handleNoteKey("g");
    expect(state().attemptCount).toBe(1);
  });

  it.each<[NoteName, string, boolean]>([
    ["HighDo", "C", true],
    ["HighDo", "c", true],
    ["Do", "c", true],
    ["Mi", "E", true],
    ["Mi", "g", false],
  ])("a %s question answered with %s is right: %s", (note, key, right) => {
    const { engine, state } = setup({ selection: { level: 1, lesson: 1 }, draws: [lesson1(note), 0] });
    engine.startExercise();
    engine.handleNoteKey(key);
    expect(state()).toMatchObject({ attemptCount: 1, correctAnswer: right });
  });

  it("does nothing for letters outside the lesson, other keys, before Start or once answered", () => {
    const { engine, state } = setup({ selection: { level: 1, lesson: 1 }, draws: [lesson1("Mi"), 0] });
    engine.handleNoteKey("e");
    engine.startExercise();
    for (const key of ["d", "a", "x", "Shift", "Enter"]) engine.handleNoteKey(key);
    expect(state().attemptCount).toBe(0);
    engine.handleNoteKey("e");
    engine.handleNoteKey("e");
    expect(state()).toMatchObject({ attemptCount: 1, correctCount: 1 });
  });

  const doQuestions = [1, 2, 3, 4, 5, 6].flatMap((lesson) =>
    (["Do", "HighDo"] as const).flatMap((note) =>
      (["button", "key C"] as const).map((way) => [lesson, note, way] as const),
    ),
  );
  const octavesText: Record<number, string> = { 1: "1", 2: "1", 3: "1", 4: "1", 5: "3", 6: "all" };

  it.each(doQuestions)(
    "lesson %i: a %s question is right by the %s, and posted under its own name",
    (lesson, note, way) => {
      const { engine, api, state } = setup({
        inputs: loggedIn,
        selection: { level: 3, lesson },
        draws: [
          drawFor(lessonById(lesson).playableNotes.indexOf(note), lessonById(lesson).playableNotes.length),
          0.5,
        ],
      });
      engine.startExercise();
      expect(state().currentNote).toBe(note);
      // Both Do buttons carry the note "Do".
      if (way === "button") engine.submitAnswer("Do");
      else engine.handleNoteKey("C");
      expect(state()).toMatchObject({ correctAnswer: true, correctCount: 1 });
      expect(api.posted).toEqual([
        expect.objectContaining({ note, correct: true, octaves: octavesText[lesson] }),
      ]);
    },
  );
});

describe("lesson selection", () => {
  it("does nothing when the selected lesson is chosen before Start", () => {
    const { engine, storage, state } = setup({ selection: { level: 2, lesson: 3 } });
    const before = state();
    const stored = storage.items.get(levelLessonStorageKey);
    engine.selectLesson(2, 3);
    expect(state()).toBe(before);
    expect(storage.items.get(levelLessonStorageKey)).toBe(stored);
  });

  it("returns to Idle with every counter at 0 and ends a practice session", () => {
    const { engine, storage, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 5, responseTimeSeconds: 8, practiceNotePool: ["Re"] },
      selection: { level: 2, lesson: 3 },
    });
    engine.startExercise();
    engine.submitAnswer("Mi");
    expect(state()).toMatchObject({ isPracticeSession: true, sessionCount: 1, attemptCount: 1 });
    expect(state().effectiveLesson.playableNotes).toEqual(["Re"]);

    engine.selectLesson(2, 3);
    expect(state()).toMatchObject({
      started: false,
      currentNote: null,
      answered: false,
      wrongAnswer: false,
      correctAnswer: false,
      correctCount: 0,
      attemptCount: 0,
      sessionCount: 0,
      sessionComplete: false,
      isPracticeSession: false,
      scaleNotes: [],
      scaleProgress: 0,
    });
    expect(state().mistakes.size).toBe(0);
    expect(state().effectiveLesson.playableNotes).toEqual(["Do", "Mi", "Fa", "Sol", "La", "Si", "HighDo"]);
    expect(storage.items.get(levelLessonStorageKey)).toBe('{"level":2,"lesson":3}');
    expect(vi.getTimerCount()).toBe(0);
  });

  it("forgets the previous note, so the first question after it may repeat it", () => {
    const { engine, random, state } = setup({ selection: { level: 1, lesson: 1 }, draws: [0, 0] });
    engine.startExercise();
    expect(state().currentNote).toBe("Do");
    engine.selectLesson(1, 1);
    random.push(0, 0);
    engine.startExercise();
    expect(state().currentNote).toBe("Do");
  });

  it("asks a single-note practice pool every time", () => {
    const { engine, random, state } = setup({ inputs: { practiceNotePool: ["Re"] }, draws: [0.7, 0] });
    const asked: (NoteName | null)[] = [];
    engine.startExercise();
    for (let i = 0; i < 3; i++) {
      asked.push(state().currentNote);
      engine.revealAnswer();
      random.push(0.7, 0);
      engine.continueExercise();
    }
    expect(asked).toEqual(["Re", "Re", "Re"]);
  });
});

describe("pending notes", () => {
  it("a new question silences the previous retry replay and scale", () => {
    const { engine, synth, random } = setup({
      selection: { level: 1, lesson: 4 },
      parameters: { playbackScaleOnError: false },
      draws: [drawFor(6, 8), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Do");
    engine.changeTrainingParameters({ playbackScaleOnError: true });
    engine.submitAnswer("Re");
    random.push(0, 0);
    engine.continueExercise();
    const asked = synth.notes().length;
    vi.advanceTimersByTime(1400);
    expect(synth.notes()).toHaveLength(asked);
  });

  it("leaving the screen silences scale, retry and interval demo notes and stops every timer", () => {
    const { engine, synth } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 20 },
      selection: { level: 1, lesson: 4 },
      parameters: { playbackScaleOnError: false },
      draws: [drawFor(6, 8), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Do");
    engine.playIntervalDemo();
    engine.changeTrainingParameters({ playbackScaleOnError: true });
    engine.submitAnswer("Re");
    const played = synth.calls.length;
    engine.dispose();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(30_000);
    expect(synth.calls).toHaveLength(played);
  });

  it("plays the interval demo at 0, 700 and 1600 ms with the question's shift", () => {
    const { engine, synth } = setup({
      selection: { level: 1, lesson: 5 },
      draws: [drawFor(2, 8), drawFor(2, 3)],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.revealAnswer();
    engine.playIntervalDemo();
    vi.advanceTimersByTime(2000);
    expect(synth.notes().map((n) => [n.note, n.at, n.shift])).toEqual([
      ["Mi", 1500, 1],
      ["Do", 1500, 1],
      ["Mi", 2200, 1],
      ["Do", 3100, 1],
      ["Mi", 3100, 1],
    ]);
  });
});

describe("resolution playback", () => {
  // Lesson 5 plays three octaves: a Sol question shifted one octave up.
  const solQuestion = [drawFor(4, 8), drawFor(2, 3)];
  const closings = [
    ["a correct answer", (e: ExerciseEngine) => e.submitAnswer("Sol"), 2000, []],
    ["a reveal", (e: ExerciseEngine) => e.revealAnswer(), 2000, []],
    ["a time-out", () => undefined, 2500, []],
    // The scale has ended on Sol at 3800 ms; the walk goes on from La, one step later.
    [
      "a wrong answer with the scale",
      (e: ExerciseEngine) => e.submitAnswer("Mi"),
      2000,
      ["Do", "Re", "Mi", "Fa"],
    ],
  ] as const;

  it.each(closings)("after %s walks the note up to HighDo, 450 ms a step", (_, close, closedAt, scale) => {
    const { engine, synth } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 1 },
      selection: { level: 1, lesson: 5 },
      parameters: { resolveToDo: true },
      draws: solQuestion,
    });
    engine.startExercise();
    vi.advanceTimersByTime(2000);
    close(engine);
    vi.advanceTimersByTime(10_000);
    const afterClose = synth.notes().filter((n) => n.at >= closedAt);
    const walk = scale.length > 0 ? ["La", "Si", "HighDo"] : ["Sol", "La", "Si", "HighDo"];
    const scaleSteps = scale.length > 0 ? [...scale, "Sol"] : [];
    const firstWalkAt = closedAt + (scale.length > 0 ? scaleSteps.length * 450 : 450);
    expect(afterClose.map((n) => [n.note, n.at, n.shift])).toEqual([
      ...scaleSteps.map((note, i) => [note, closedAt + i * 450, 1]),
      ...walk.map((note, i) => [note, firstWalkAt + i * 450, 1]),
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each<[string, NoteName, boolean]>([
    ["off by default", "Sol", false],
    ["nothing more for Do", "Do", true],
    ["nothing more for HighDo", "HighDo", true],
  ])("plays nothing after a correct answer: %s", (_, note, resolveToDo) => {
    const { engine, synth } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { resolveToDo },
      draws: [lesson1(note), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer(rightAnswer(note));
    vi.advanceTimersByTime(5000);
    expect(synth.notes().map((n) => n.at)).toEqual([1500]);
  });

  it.each([
    ["a new question", (e: ExerciseEngine) => e.continueExercise()],
    ["a lesson change", (e: ExerciseEngine) => e.selectLesson(1, 2)],
    ["quitting", (e: ExerciseEngine) => e.quitExercise()],
    ["leaving the screen", (e: ExerciseEngine) => e.dispose()],
  ])("is silenced by %s", (_, leave) => {
    const { engine, synth } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { resolveToDo: true },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Sol");
    vi.advanceTimersByTime(500);
    leave(engine);
    vi.advanceTimersByTime(1400);
    expect(synth.notes().map((n) => [n.note, n.at])).toEqual([
      ["Sol", 1500],
      ["Sol", 1950],
    ]);
  });
});

describe("weak-note focus", () => {
  const report = (recentByNote?: unknown) => ({
    summary: [],
    summaryByMode: [],
    summaryByLesson: [],
    recent: [],
    ...(recentByNote === undefined ? {} : { recentByNote }),
  });
  const missedMi = [
    { mode: "major", lesson: 1, note: "Mi", answers: 10, errors: 10 },
    { mode: "major", lesson: 2, note: "Sol", answers: 10, errors: 10 },
  ];

  // Uniform, the draw 0.6 picks Sol (the third of four); Mi weighing 3 of 6 takes it.
  it.each<[string, boolean, boolean, unknown, NoteName]>([
    ["on, logged in: the missed note", true, true, missedMi, "Mi"],
    ["off: uniform", true, false, missedMi, "Sol"],
    ["on, nobody logged in: uniform", false, true, missedMi, "Sol"],
    ["on, a report without the counts: uniform", true, true, undefined, "Sol"],
  ])("%s", async (_, isLoggedIn, focusWeakNotes, recentByNote, asked) => {
    const { engine, api, state } = setup({
      inputs: { loggedIn: isLoggedIn },
      selection: { level: 1, lesson: 1 },
      parameters: { focusWeakNotes },
      draws: [0.6, 0],
    });
    api.report = report(recentByNote) as never;
    await vi.advanceTimersByTimeAsync(0);
    engine.startExercise();
    expect(state().currentNote).toBe(asked);
  });

  it("forgets the counts on logout", async () => {
    const { engine, api, state } = setup({
      inputs: loggedIn,
      selection: { level: 1, lesson: 1 },
      parameters: { focusWeakNotes: true },
      draws: [0.6, 0],
    });
    api.report = report(missedMi) as never;
    await vi.advanceTimersByTimeAsync(0);
    engine.setInputs({ onComplete: () => undefined, loggedIn: false });
    engine.startExercise();
    expect(state().currentNote).toBe("Sol");
  });
});

describe("training parameters", () => {
  it("stores the dialog's values with the level's mode and the lesson's octaves, and plays with them", () => {
    const { engine, storage, synth, state } = setup({
      selection: { level: 2, lesson: 5 },
      draws: [0, drawFor(1, 3)],
    });
    engine.startExercise();
    engine.changeTrainingParameters({ instrument: "violin", key: "A", referenceSound: "tonic" });
    expect(JSON.parse(storage.items.get(trainingParametersStorageKey) ?? "")).toEqual({
      key: "A",
      instrument: "violin",
      chordVolume: 1.5,
      referenceSound: "tonic",
      octaveReference: "C3",
      playbackScaleOnError: true,
      mode: "minor",
      octaves: 3,
      resolveToDo: false,
      focusWeakNotes: false,
      keyChange: "keyFixed",
      answerBySinging: false,
    });
    expect(state().trainingParameters.instrument).toBe("violin");
    engine.replayNote();
    expect(synth.notes().at(-1)).toMatchObject({ note: "Do", key: "A", instrument: "violin", mode: "minor" });
  });
});

describe("changed playback choices", () => {
  it("leave the lead-in and a pending retry as set, and reach later replays and results", () => {
    const { engine, api, synth } = setup({
      inputs: loggedIn,
      selection: { level: 1, lesson: 5 },
      parameters: { playbackScaleOnError: false },
      draws: [drawFor(2, 8), drawFor(2, 3)],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1000);
    engine.changeTrainingParameters({ key: "A", instrument: "organ" });
    vi.advanceTimersByTime(1000);
    engine.submitAnswer("Re");
    vi.advanceTimersByTime(200);
    engine.changeTrainingParameters({ key: "Eb", instrument: "piano" });
    vi.advanceTimersByTime(400);
    engine.replayNote();
    engine.submitAnswer("Mi");

    expect(synth.notes().map((n) => [n.at, n.note, n.key, n.instrument, n.shift])).toEqual([
      [1500, "Mi", "C", "guitar", 1],
      [2500, "Mi", "A", "organ", 1],
      [2600, "Mi", "Eb", "piano", 1],
    ]);
    expect(api.posted).toEqual([
      expect.objectContaining({ key: "Eb", octaves: "3", attempts: 2, responseTimeMs: 1100 }),
    ]);
  });
});

describe("mastered lessons", () => {
  const report = (mode: "major" | "minor", lesson: number) => ({
    summary: [],
    summaryByMode: [],
    recent: [],
    summaryByLesson: [
      {
        mode,
        lesson,
        key: null,
        exercises: 20,
        successPercentage: 100,
        avgResponseTimeMs: null,
        mastered: true,
      },
    ],
  });

  it("loads at creation and keeps the last set when a later request fails", async () => {
    const { engine, api, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 1 },
      selection: { level: 1, lesson: 1 },
      draws: [lesson1("Mi"), 0],
    });
    api.report = report("minor", 4);
    await vi.advanceTimersByTimeAsync(0);
    expect([...state().masteredLessons]).toEqual(["2-4"]);

    api.failGetResults = true;
    engine.startExercise();
    engine.submitAnswer("Mi");
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getResultsCalls).toBe(2);
    expect([...state().masteredLessons]).toEqual(["2-4"]);
  });

  it("empties the set on logout without a request, and ignores the answer to an older request", async () => {
    const { engine, api, state } = setup({ inputs: loggedIn });
    api.report = report("major", 3);
    engine.setInputs({ onComplete: () => undefined, loggedIn: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().masteredLessons.size).toBe(0);
    expect(api.getResultsCalls).toBe(1);

    engine.setInputs({ onComplete: () => undefined, loggedIn: true });
    await vi.advanceTimersByTimeAsync(0);
    expect([...state().masteredLessons]).toEqual(["1-3"]);
  });
});

describe("next lesson", () => {
  const masteredReport = (lesson: number) => ({
    summary: [],
    summaryByMode: [],
    recent: [],
    summaryByLesson: [
      {
        mode: "major" as const,
        lesson,
        key: null,
        exercises: 10,
        successPercentage: 100,
        avgResponseTimeMs: null,
        mastered: true,
      },
    ],
  });

  it("is decided by the report read after the run's last answer was stored", async () => {
    const { engine, api, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 1 },
      selection: { level: 1, lesson: 6 },
    });
    await vi.advanceTimersByTimeAsync(0);
    let store: () => void = () => undefined;
    api.apiPostResult = (result) => {
      api.posted.push(result);
      return new Promise<void>((resolve) => (store = resolve));
    };
    engine.startExercise();
    engine.submitAnswer(rightAnswer(state().currentNote));
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getResultsCalls).toBe(1);
    expect(state()).toMatchObject({ sessionComplete: true, nextLesson: null });

    api.report = masteredReport(6);
    store();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getResultsCalls).toBe(2);
    expect(state().nextLesson).toEqual({ level: 2, lesson: 1 });
    engine.selectLesson(2, 1);
    expect(state()).toMatchObject({
      selectedLevel: 2,
      selectedLesson: 1,
      nextLesson: null,
      sessionComplete: false,
    });
  });

  it.each([
    ["the lesson was mastered before the run", true, 3, null],
    ["the report does not master it", false, 2, null],
  ])("is not offered when %s", async (_, before, reportLesson, next) => {
    const { engine, api, state } = setup({
      inputs: { ...loggedIn, iterationsPerLevel: 1 },
      selection: { level: 1, lesson: 3 },
    });
    if (before) api.report = masteredReport(3);
    await vi.advanceTimersByTimeAsync(0);
    api.report = masteredReport(reportLesson);
    engine.startExercise();
    engine.submitAnswer(rightAnswer(state().currentNote));
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getResultsCalls).toBe(2);
    expect(state().nextLesson).toBe(next);
  });
});

describe("the answer named", () => {
  it("keeps the wrong pick's button and whether the question timed out", () => {
    const { engine, random, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 5 },
      selection: { level: 1, lesson: 1 },
      parameters: { playbackScaleOnError: false },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    engine.submitAnswer("Do", 8);
    expect(state()).toMatchObject({ wrongPick: 8, answered: false, timedOut: false });
    vi.advanceTimersByTime(1500 + 5000);
    expect(state()).toMatchObject({ wrongPick: 8, answered: true, timedOut: true });
    random.push(lesson1("Do"), 0);
    engine.continueExercise();
    expect(state()).toMatchObject({ wrongPick: null, timedOut: false });
  });
});

describe("replaying the reference", () => {
  it.each([
    ["chord", "chord"],
    ["tonic", "tonic"],
    ["none", undefined],
  ] as const)(
    "with reference %s plays it again by button and key R, leaving the clock alone",
    (referenceSound, kind) => {
      const { engine, synth, state } = setup({
        inputs: { ...loggedIn, responseTimeSeconds: 5 },
        selection: { level: 2, lesson: 1 },
        parameters: { referenceSound },
        draws: [lesson1("Mi"), 0],
      });
      engine.replayReference();
      expect(synth.calls).toEqual([]);
      engine.startExercise();
      vi.advanceTimersByTime(3000);
      engine.replayReference();
      engine.handleNoteKey("R");
      const references = synth.calls.filter((c) => c.kind !== "note");
      expect(references.map((c) => [c.kind, c.at])).toEqual(
        kind === undefined
          ? []
          : [
              [kind, 0],
              [kind, 3000],
              [kind, 3000],
            ],
      );
      const noteAt = referenceSound === "none" ? 300 : 1500;
      vi.advanceTimersByTime(noteAt + 5000 - 3000 - 1);
      expect(state()).toMatchObject({ answered: false, attemptCount: 0 });
      vi.advanceTimersByTime(1);
      expect(state()).toMatchObject({ answered: true, timedOut: true });
    },
  );
});

describe("subscribers", () => {
  it("hear one change per step of a detached operation, and nothing for unchanged inputs", () => {
    const { engine } = setup({ selection: { level: 1, lesson: 1 } });
    const heard = vi.fn();
    engine.subscribe(heard);
    engine.setInputs({ onComplete: () => undefined, practiceNotePool: null });
    expect(heard).not.toHaveBeenCalled();
    const { startExercise } = engine;
    startExercise();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenLastCalledWith(engine.getState());
  });
});

describe("a cadence as the reference", () => {
  it("plays the mode's chords 600 ms apart, the note 500 ms after them, and only then starts the clock", () => {
    const { engine, synth, api, state } = setup({
      inputs: { ...loggedIn, responseTimeSeconds: 4 },
      selection: { level: 2, lesson: 1 },
      parameters: { referenceSound: "cadence", key: "A", instrument: "organ", chordVolume: 1.25 },
      draws: [lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(2899);
    expect(
      synth.calls.map((c) => (c.kind === "chordNotes" ? [c.at, c.midis, c.durationMs] : c.kind)),
    ).toEqual([
      [0, [57, 60, 64], 600],
      [600, [62, 65, 69], 600],
      [1200, [64, 67, 71], 600],
      [1800, [57, 60, 64], 600],
    ]);
    expect(
      synth.calls.every((c) => c.kind !== "chordNotes" || (c.instrument === "organ" && c.volume === 1.25)),
    ).toBe(true);
    expect(state().timeLeft).toBe(4);
    vi.advanceTimersByTime(1);
    expect(synth.notes().map((n) => [n.note, n.at])).toEqual([["Sol", 2900]]);
    vi.advanceTimersByTime(3000);
    expect(state().timeLeft).toBe(1);
    expect(api.posted).toEqual([]);
    vi.advanceTimersByTime(1000);
    expect(api.posted).toEqual([
      expect.objectContaining({ note: "Sol", timedOut: true, responseTimeMs: 4000 }),
    ]);
  });

  it("stops the rest of a cadence when the next question starts", () => {
    const { engine, synth } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { referenceSound: "cadence" },
      draws: [lesson1("Mi"), 0, lesson1("Sol"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(700);
    engine.revealAnswer();
    engine.continueExercise();
    vi.advanceTimersByTime(2900);
    expect(synth.calls.filter((c) => c.kind === "chordNotes").map((c) => c.at)).toEqual([
      0, 600, 700, 1300, 1900, 2500,
    ]);
  });
});

describe("a new key for every question", () => {
  it("asks each question in its own key, sets the key before it even with no reference, and records it", () => {
    const { engine, synth, api, state } = setup({
      inputs: loggedIn,
      selection: { level: 1, lesson: 1 },
      parameters: { keyChange: "keyEveryQuestion", key: "D", referenceSound: "none" },
      // note, key (from the second question on), octave
      draws: [lesson1("Mi"), 0, lesson1("Sol"), drawFor(6, 11), 0],
    });
    engine.startExercise();
    expect(state().questionKey).toBe("D");
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Mi");
    engine.continueExercise();
    // The eleven keys other than D, in order: the seventh is G.
    expect(state().questionKey).toBe("G");
    vi.advanceTimersByTime(1500);
    engine.replayNote();
    engine.submitAnswer("Sol");

    expect(synth.calls.map((c) => [c.kind, "key" in c ? c.key : null, c.at])).toEqual([
      ["tonic", "D", 0],
      ["note", "D", 1500],
      ["tonic", "G", 1500],
      ["note", "G", 3000],
      ["note", "G", 3000],
    ]);
    expect(api.posted.map((r) => [r.note, r.key])).toEqual([
      ["Mi", "D"],
      ["Sol", "G"],
    ]);
    // The parameters keep their own key.
    expect(state().trainingParameters.key).toBe("D");
  });

  it("replays the reference in the open question's key, and listening for a sung answer waits for it", () => {
    const { engine, synth, state } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { keyChange: "keyEveryQuestion", key: "D", referenceSound: "chord" },
      draws: [lesson1("Mi"), 0, lesson1("Sol"), drawFor(6, 11), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(1500);
    engine.submitAnswer("Mi");
    engine.continueExercise();
    vi.advanceTimersByTime(3000);
    engine.replayReference();
    engine.handleNoteKey("r");
    expect(
      synth.calls.filter((c) => c.kind === "chord").map((c) => ["key" in c ? c.key : null, c.at]),
    ).toEqual([
      ["D", 0],
      ["G", 1500],
      ["G", 4500],
      ["G", 4500],
    ]);
    // The chord sounds 1550 ms; the question note had ended already.
    expect(state().listenFrom).toBe(Date.now() + 1550);
  });

  it("keeps a key for five questions, with its reference only where the key is new", () => {
    const { engine, synth, state } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { keyChange: "keyEveryFive", referenceSound: "none" },
    });
    const keys: string[] = [];
    engine.startExercise();
    for (let i = 0; i < 11; i++) {
      keys.push(state().questionKey);
      engine.revealAnswer();
      vi.advanceTimersByTime(2000);
      engine.continueExercise();
    }
    expect(keys.slice(0, 5)).toEqual(["C", "C", "C", "C", "C"]);
    expect(new Set(keys.slice(5, 10)).size).toBe(1);
    expect(keys[5]).not.toBe("C");
    expect(keys[10]).not.toBe(keys[9]);
    expect(synth.calls.filter((c) => c.kind === "tonic").map((c) => ("key" in c ? c.key : null))).toEqual([
      "C",
      keys[5],
      keys[10],
    ]);
  });

  it("with a fixed key plays no reference for 'none' and follows a key chosen mid-question", () => {
    const { engine, synth, state } = setup({
      selection: { level: 1, lesson: 1 },
      parameters: { referenceSound: "none" },
      draws: [lesson1("Mi"), 0],
    });
    engine.startExercise();
    vi.advanceTimersByTime(300);
    engine.changeTrainingParameters({ key: "Bb" });
    engine.replayNote();
    expect(state().questionKey).toBe("Bb");
    expect(synth.calls.map((c) => [c.kind, "key" in c ? c.key : null])).toEqual([
      ["note", "C"],
      ["note", "Bb"],
    ]);
  });
});
