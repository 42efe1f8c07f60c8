import { describe, expect, it } from "vitest";
import { translator } from "../../i18n";
import {
  answerNotes,
  ExerciseEngine,
  lessonById,
  lessonRange,
  modeOfLevel,
  type ExerciseSnapshot,
  type KeyName,
  type Mode,
  type NoteName,
  type NoteNomenclature,
  type OctaveReference,
} from "../../music";
import { FakeApi, memoryStorage, RecordingSynth } from "../../music/testing/fakes";
import {
  announcementKey,
  currentParameterLine,
  exerciseCardParts,
  answerHeading,
  gatheredNamingOf,
  isCountdownUrgent,
  lessonNoteList,
  lessonRowLabel,
  octaveSpreadText,
  namingOf,
  replayReferenceKey,
  noteButtonViews,
  practiceBanner,
  scaleLine,
  sessionSummaryLine,
  shortcutHelp,
  shortcutLine,
  type ExerciseCardParts,
} from "./exerciseView";

const t = translator("en");

interface Fixture extends Partial<ExerciseSnapshot> {
  level?: number;
  lesson?: number;
  pool?: readonly NoteName[];
  key?: KeyName;
  nomenclature?: NoteNomenclature;
}

/** A snapshot of a fresh engine, changed as given, with its derived values made to agree. */
function snapshot({
  level = 1,
  lesson = 1,
  pool,
  key = "C",
  nomenclature = "latin",
  ...fields
}: Fixture = {}) {
  const base = new ExerciseEngine(
    { onComplete: () => undefined },
    { synth: new RecordingSynth(), api: new FakeApi(), storage: memoryStorage() },
  ).getState();
  const own = lessonById(lesson);
  const state: ExerciseSnapshot = {
    ...base,
    selectedLevel: level,
    selectedLesson: lesson,
    mode: modeOfLevel(level),
    isPracticeSession: pool !== undefined,
    effectiveLesson: pool !== undefined ? { ...own, playableNotes: pool } : own,
    answerNotes: answerNotes(own, pool ?? []),
    noteNomenclature: nomenclature,
    ...fields,
  };
  return { ...state, questionKey: key, trainingParameters: { ...state.trainingParameters, key } };
}

const started = { started: true, currentNote: "Sol" as NoteName };

describe("note buttons", () => {
  const active = (state: ExerciseSnapshot) =>
    noteButtonViews(state)
      .filter((b) => b.active)
      .map((b) => b.number);

  it.each<[string, Fixture, number[]]>([
    ["nothing before Start", { lesson: 4 }, []],
    ["lesson 1 after Start", { ...started }, [1, 3, 5, 8]],
    ["level 5 lesson 2: never Fa", { ...started, level: 5, lesson: 2 }, [1, 3, 5, 8]],
    // A practice run asks its pool, but the lesson's notes must still be told apart from it.
    ["the practice pool Do, HighDo", { ...started, pool: ["Do", "HighDo"] }, [1, 3, 5, 8]],
    ["the practice pool Re, Fa in lesson 1", { ...started, pool: ["Re", "Fa"] }, [1, 2, 3, 4, 5, 8]],
  ])("%s", (_, fixture, numbers) => {
    expect(active(snapshot(fixture))).toEqual(numbers);
  });

  it("carry the classes of their state and cannot be pressed once the question is closed", () => {
    const open = noteButtonViews(snapshot({ ...started }));
    expect(open.map((b) => b.className)).toEqual([
      "note-button note-button-active",
      "note-button note-button-inactive",
      "note-button note-button-active",
      "note-button note-button-inactive",
      "note-button note-button-active",
      "note-button note-button-inactive",
      "note-button note-button-inactive",
      "note-button note-button-active",
    ]);
    expect(open.filter((b) => b.pressable).map((b) => b.number)).toEqual([1, 3, 5, 8]);
    const closed = noteButtonViews(snapshot({ ...started, answered: true }));
    expect(closed.filter((b) => b.active)).toHaveLength(4);
    expect(closed.some((b) => b.pressable)).toBe(false);
  });

  it.each<[string, Fixture, string]>([
    ["latin, key D", { key: "D" }, "Do Re Mi Fa Sol La Si Do"],
    ["anglo, key D", { key: "D", nomenclature: "anglo" }, "D E F# G A B C# D"],
    ["anglo, key F#", { key: "F#", nomenclature: "anglo" }, "F# G# A# B C# D# E# F#"],
    ["latin, level 2", { level: 2 }, "Do Re Mi♭ Fa Sol La♭ Si♭ Do"],
    ["latinMono, level 2", { level: 2, nomenclature: "latinMono" }, "Do Re Ri Fa Sol Sa Li Do"],
  ])("are named in %s", (_, fixture, names) => {
    expect(
      noteButtonViews(snapshot(fixture))
        .map((b) => b.label)
        .join(" "),
    ).toBe(names);
  });
});

describe("lines of text", () => {
  it.each<[string, Fixture, string]>([
    ["lesson 1 in major", {}, "C for Do 1, E for Mi, G for Sol, C for Do 8"],
    ["level 5 lesson 2, without F", { level: 5, lesson: 2 }, "C for Do 1, E for Mi, G for Sol, C for Do 8"],
    ["the pool Do, HighDo", { pool: ["Do", "HighDo"] }, "C for Do 1, E for Mi, G for Sol, C for Do 8"],
    [
      "the pool Re, Fa",
      { pool: ["Re", "Fa"] },
      "C for Do 1, D for Re, E for Mi, F for Fa, G for Sol, C for Do 8",
    ],
    ["anglo in key D", { key: "D", nomenclature: "anglo" }, "C for D 1, E for F#, G for A, C for D 8"],
    [
      "level 2 lesson 3",
      { level: 2, lesson: 3 },
      "C for Do 1, E for Mi♭, F for Fa, G for Sol, A for La♭, B for Si♭, C for Do 8",
    ],
  ])("the shortcut line of %s", (_, fixture, line) => {
    const state = snapshot(fixture);
    expect(
      shortcutLine(t, state.answerNotes, {
        nomenclature: state.noteNomenclature,
        key: state.trainingParameters.key,
        mode: state.mode,
      }),
    ).toBe(line);
  });

  it.each<[readonly NoteName[], number, string]>([
    [["Re", "Fa"], 1, "Practice Session — focusing on: Re, Fa"],
    [["Sol", "Re", "Sol", "Fa"], 1, "Practice Session — focusing on: Sol, Re, Fa"],
    // Excluded notes are still named: the pool is what the user asked to practise.
    [["Fa", "La"], 5, "Practice Session — focusing on: Fa, La♭"],
    [["HighDo", "Do"], 1, "Practice Session — focusing on: Do 8, Do 1"],
  ])("the practice banner of %j on level %i", (pool, level, line) => {
    expect(practiceBanner(t, pool, { nomenclature: "latin", key: "C", mode: modeOfLevel(level) })).toBe(line);
  });

  it("names a practice pool in latin while anglo letters would change with the key", () => {
    const base = snapshot({ pool: ["Re", "Fa"], key: "D", nomenclature: "anglo" });
    const changing = {
      ...base,
      trainingParameters: { ...base.trainingParameters, keyChange: "keyEveryFive" as const },
    };
    expect(practiceBanner(t, ["Re", "Fa"], gatheredNamingOf(base))).toBe(
      "Practice Session — focusing on: E, G",
    );
    expect(practiceBanner(t, ["Re", "Fa"], gatheredNamingOf(changing))).toBe(
      "Practice Session — focusing on: Re, Fa",
    );
    // The open question's own names stay in its key.
    expect(namingOf(changing)).toEqual({ nomenclature: "anglo", key: "D", mode: "major" });
  });

  it.each<[number, number, NoteNomenclature, KeyName, string]>([
    [1, 1, "latin", "C", "Do, Mi, Sol, Do"],
    [5, 2, "latin", "C", "Do, Mi, Sol, Do"],
    [1, 1, "anglo", "D", "D, F#, A, D"],
    [2, 4, "latin", "C", "Do, Re, Mi♭, Fa, Sol, La♭, Si♭, Do"],
    [5, 4, "anglo", "C", "C, D#, E, G, Ab, B, C"],
  ])("the notes of level %i lesson %i in %s, key %s", (level, lesson, nomenclature, key, list) => {
    expect(lessonNoteList(lessonById(lesson), level, nomenclature, key)).toBe(list);
  });

  it("the navigator rows keep the lesson's own notes during practice", () => {
    const state = snapshot({ pool: ["Re", "Fa"] });
    expect(lessonNoteList(lessonById(state.selectedLesson), state.selectedLevel, "latin", "C")).toBe(
      "Do, Mi, Sol, Do",
    );
  });

  it("the parameter line takes the octaves of the selected lesson", () => {
    expect(currentParameterLine(t, snapshot({ level: 3, lesson: 6, key: "D" }))).toBe(
      "Key: Re · Mode: Dominant 7 · Number of Octaves: All (D2–G6)",
    );
  });

  it("the session summary names level and lesson", () => {
    const state = snapshot({ level: 2, lesson: 3, sessionCount: 10, correctCount: 9, attemptCount: 12 });
    expect(sessionSummaryLine(t, state)).toBe(
      "You completed 10 exercises at Level 2 — Lesson 3: 9 correct, 12 total attempts.",
    );
  });

  it.each([
    [0, ""],
    [1, "Do"],
    [4, "Do, Re, Mi, Fa"],
    [7, "Do, Re, Mi, Fa, Sol, La, Si"],
  ])("the scale line after %i notes have sounded", (scaleProgress, line) => {
    const scaleNotes: NoteName[] = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si"];
    expect(scaleLine(snapshot({ scaleNotes, scaleProgress }))).toBe(line);
  });
});

describe("the countdown", () => {
  it.each([
    [10, false],
    [4, false],
    [3, true],
    [1, true],
    [0, true],
  ])("at %i s is urgent: %s", (seconds, urgent) => {
    expect(isCountdownUrgent(seconds)).toBe(urgent);
  });
});

describe("the exercise card's parts", () => {
  const scored = { loggedIn: true, iterationsPerLevel: 10, responseTimeSeconds: 5, timeLeft: 5 };

  it.each<[string, Fixture, Partial<ExerciseCardParts>]>([
    [
      "idle",
      {},
      {
        selectLevelPrompt: true,
        actions: "start",
        counterLine: false,
        continueRow: false,
        answerCard: false,
      },
    ],
    ["idle, logged in and scored: no counter before Start", { ...scored }, { counterLine: false }],
    [
      "anonymous and started",
      { ...started },
      { selectLevelPrompt: false, actions: "listen", counterLine: false },
    ],
    [
      "scored and timed, question open",
      { ...started, ...scored },
      { counterLine: true, sessionCounter: true, countdown: true },
    ],
    [
      "timed only, question closed",
      { ...started, ...scored, iterationsPerLevel: null, answered: true, correctAnswer: true },
      { counterLine: true, sessionCounter: false, countdown: false, actions: "none", correct: true },
    ],
    ["logged in without limits", { ...started, loggedIn: true }, { counterLine: false }],
    [
      "a wrong try in retry mode",
      { ...started, wrongAnswer: true },
      { tryAgain: true, scaleBlock: false, continueRow: false },
    ],
    [
      "a wrong answer with the scale",
      { ...started, wrongAnswer: true, answered: true },
      { tryAgain: false, scaleBlock: true, continueRow: true, answerCard: true, correct: false },
    ],
    [
      "revealed",
      { ...started, answered: true },
      { tryAgain: false, scaleBlock: false, correct: false, answerCard: true, continueRow: true },
    ],
    ["closed without a note", { started: true, currentNote: null, answered: true }, { answerCard: false }],
    ["a practice session", { pool: ["Re"] }, { practiceBanner: true }],
  ])("%s", (_, fixture, parts) => {
    expect(exerciseCardParts(snapshot(fixture))).toMatchObject(parts);
  });

  it.each<[string, Fixture, string | null]>([
    ["an open question", { ...started }, null],
    ["a wrong try", { ...started, wrongAnswer: true }, "incorrectTryAgain"],
    [
      "a wrong answer with the scale",
      { ...started, wrongAnswer: true, answered: true },
      "incorrectScalePlayed",
    ],
    ["a right answer", { ...started, correctAnswer: true, answered: true }, "correctAnswerFeedback"],
    ["a reveal", { ...started, answered: true }, null],
    ["a time-out", { ...started, answered: true, timedOut: true }, "timeUp"],
    [
      "the end of a scored session",
      { ...started, answered: true, correctAnswer: true, sessionComplete: true },
      "scoredSessionComplete",
    ],
  ])("the live region after %s says %s", (_, fixture, key) => {
    expect(announcementKey(snapshot(fixture))).toBe(key);
  });
});

describe("the answer named", () => {
  const marks = (state: ExerciseSnapshot) =>
    noteButtonViews(state).flatMap((b) => (b.mark !== null ? [[b.number, b.mark]] : []));

  it.each<[string, Fixture, (number | string)[][]]>([
    ["an open question", { ...started, wrongPick: 3 }, []],
    ["a right answer", { ...started, answered: true, correctAnswer: true }, []],
    ["a reveal", { ...started, answered: true }, [[5, "right"]]],
    [
      "a time-out after a wrong try",
      { ...started, answered: true, timedOut: true, wrongPick: 8 },
      [
        [5, "right"],
        [8, "wrongPick"],
      ],
    ],
    [
      "a failed HighDo",
      { started: true, currentNote: "HighDo", answered: true, wrongAnswer: true, wrongPick: 3 },
      [
        [3, "wrongPick"],
        [8, "right"],
      ],
    ],
  ])("marks after %s", (_, fixture, expected) => {
    expect(marks(snapshot(fixture))).toEqual(expected);
  });

  it("names the note before the interval, in the user's nomenclature", () => {
    expect(answerHeading(t, snapshot({ ...started }), "Sol")).toBe("Sol · Perfect 5th");
    expect(answerHeading(translator("it"), snapshot({ key: "D", nomenclature: "anglo" }), "Mi")).toBe(
      "F# · Terza Maggiore",
    );
  });

  it.each([
    ["chord", "C for Do 1, E for Mi, G for Sol, C for Do 8, R for Replay Chord"],
    ["tonic", "C for Do 1, E for Mi, G for Sol, C for Do 8, R for Replay Tonic"],
    ["none", "C for Do 1, E for Mi, G for Sol, C for Do 8"],
  ] as const)("the shortcut help with reference %s reads %s", (reference, line) => {
    const state = snapshot();
    expect(shortcutHelp(t, state.answerNotes, namingOf(state), reference)).toBe(line);
  });

  it.each([
    ["chord", "Replay Chord"],
    ["tonic", "Replay Tonic"],
    ["cadence", "Replay Cadence"],
    ["none", null],
  ] as const)("the reference %s is replayed by %s", (reference, label) => {
    const key = replayReferenceKey(reference);
    expect(key === null ? null : t(key)).toBe(label);
  });
});

describe("the navigator's lesson rows", () => {
  it.each<[number, "en" | "it" | "pt", string]>([
    [4, "en", "Lesson 4: Do, Re, Mi, Fa, Sol, La, Si, Do"],
    [5, "en", "Lesson 5: Do, Re, Mi, Fa, Sol, La, Si, Do · 3 octaves"],
    [5, "it", "Lezione 5: Do, Re, Mi, Fa, Sol, La, Si, Do · 3 ottave"],
    [6, "pt", "Lição 6: Do, Re, Mi, Fa, Sol, La, Si, Do · C2–C7"],
  ])("lesson %i in %s", (lesson, lang, label) => {
    const range = lessonRange(lessonById(lesson), "C", "major", "C3");
    expect(lessonRowLabel(translator(lang), lessonById(lesson), 1, "latin", "C", range)).toBe(label);
  });

  it.each<[KeyName, Mode, OctaveReference, string]>([
    ["C", "major", "C4", "C2–C7"],
    ["G", "major", "C3", "G2–C7"],
    ["Db", "minor", "C3", "D♭2–G♭6"],
  ])("names the reach of lesson 6 in %s %s from %s as written", (key, mode, reference, text) => {
    expect(octaveSpreadText(t, "all", lessonRange(lessonById(6), key, mode, reference))).toBe(text);
  });
});
