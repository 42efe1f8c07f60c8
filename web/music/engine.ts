// The training screen's question-and-answer logic, framework-free so that every rule runs under fake timers.
import { cadenceGapMs, cadenceLeadInMs, cadenceSteps } from "./cadence";
import { nextKeyTurn, type KeyTurn } from "./keyChange";
import {
  answerNotes,
  buildMasteredLessons,
  followingLesson,
  isMasteryReport,
  lessonById,
  lessonKey,
  modeOfLevel,
  noteButtons,
  type Lesson,
} from "./curriculum";
import {
  browserClock,
  browserTimers,
  type Clock,
  type EngineApi,
  type EngineSynth,
  type EngineTimers,
  type TimerHandle,
} from "./enginePorts";
import { maxWrongAnswers, type ExerciseResult, type ProgressReport } from "../api/types";
import { playbackParameters, type PlaybackParameters, type TrainingParameters } from "./parameters";
import { isExcludedNote, noteOrder, scaleUpTo } from "./pitch";
import { pickQuestionNote, randomOctaveShift } from "./questions";
import { defaultRandom, type RandomSource } from "./random";
import { resolutionNotes } from "./resolution";
import type { RunTotals } from "./score";
import { chordDuration, noteDuration, stopAfterEnd, tonicDuration } from "../sound/instruments";
import { browserStorage, type KeyValueStorage } from "../storage/localStorage";
import { loadTrainingParameters, saveTrainingParameters } from "./storedParameters";
import { loadLevelLessonSelection, saveLevelLessonSelection } from "./storedSelection";
import type { KeyName, Mode, NoteName, NoteNomenclature, ReferenceSound } from "../shared/musicTypes";
import { recentErrorRates } from "./weakNotes";

/** What a run hands on when it ends: its figures and what it was played with. */
export interface ResultsData {
  totals: RunTotals;
  trainingParameters: TrainingParameters;
  mistakes: ReadonlyMap<NoteName, number>;
  isPracticeSession: boolean;
}

/** What the application shell hands the training screen; absent values take their defaults. */
export interface ExerciseEngineInputs {
  onComplete: (results: ResultsData) => void;
  loggedIn?: boolean;
  initialLevel?: number;
  iterationsPerLevel?: number | null;
  responseTimeSeconds?: number | null;
  noteNomenclature?: NoteNomenclature;
  practiceNotePool?: readonly NoteName[] | null;
}

export interface ExerciseEngineDeps {
  synth: EngineSynth;
  api: EngineApi;
  clock?: Clock;
  timers?: EngineTimers;
  random?: RandomSource;
  storage?: KeyValueStorage;
}

export interface ExerciseSessionState {
  readonly selectedLevel: number;
  readonly selectedLesson: number;
  readonly isPracticeSession: boolean;
  readonly trainingParameters: PlaybackParameters;
  /** The key of the current question: the parameters' own unless it changes between questions. */
  readonly questionKey: KeyName;
  readonly masteredLessons: ReadonlySet<string>;
  readonly started: boolean;
  readonly currentNote: NoteName | null;
  readonly answered: boolean;
  readonly wrongAnswer: boolean;
  readonly correctAnswer: boolean;
  readonly correctCount: number;
  readonly attemptCount: number;
  /** Questions closed with a verdict: correct, failed or timed out. */
  readonly closedCount: number;
  /** Time-outs of questions that had no try. */
  readonly untriedTimeouts: number;
  /** The current question was closed by its response timer. */
  readonly timedOut: boolean;
  /** The button of the last wrong answer to the current question. */
  readonly wrongPick: number | null;
  /** Offered once the scored run's stored answers mastered its lesson: the lesson that this unlocked. */
  readonly nextLesson: { readonly level: number; readonly lesson: number } | null;
  /** Failed questions per note, in the order the notes first failed. */
  readonly mistakes: ReadonlyMap<NoteName, number>;
  readonly sessionCount: number;
  readonly sessionComplete: boolean;
  readonly timeLeft: number | null;
  readonly scaleNotes: readonly NoteName[];
  readonly scaleProgress: number;
  /** Clock time at which the last note this screen played, or the retry replay still due, has ended. */
  readonly quietAt: number | null;
}

/** Everything the screen draws: the state, its derived values and the current inputs. */
export interface ExerciseSnapshot extends ExerciseSessionState {
  readonly effectiveLesson: Lesson;
  /** The notes that answer: the lesson's own, also in a practice run, which asks only its pool. */
  readonly answerNotes: readonly NoteName[];
  readonly mode: Mode;
  readonly loggedIn: boolean;
  readonly iterationsPerLevel: number | null;
  readonly responseTimeSeconds: number | null;
  readonly noteNomenclature: NoteNomenclature;
  /**
   * While the question is open and its note has sounded: the clock time from which no note of the
   * screen sounds any more, so that a microphone hears only the user. Null otherwise.
   */
  readonly listenFrom: number | null;
}

/** Keyboard letters of the notes, walked in note order; "c" therefore answers Do before HighDo. */
export const noteKeyMap: Readonly<Record<NoteName, string>> = {
  Do: "c",
  Re: "d",
  Mi: "e",
  Fa: "f",
  Sol: "g",
  La: "a",
  Si: "b",
  HighDo: "c",
};

const leadInMs = 1500;
const leadInWithoutReferenceMs = 300;
const countdownStepMs = 1000;
const retryReplayMs = 500;
const scaleNoteMs = 450;
const intervalDemoMs = [0, 700, 1600] as const;
const replayReferenceKey = "r";

/** The button an answer came from when the screen did not say: Do is button 1, HighDo button 8. */
function buttonOf(note: NoteName): number {
  if (note === "HighDo") return noteButtons.length;
  return noteButtons.find((button) => button.note === note)?.number ?? 1;
}
/** A note sounds until its oscillators stop; so do the chord and the tonic of the reference. */
const noteSoundMs = (noteDuration + stopAfterEnd) * 1000;
function referenceSoundMs(reference: "chord" | "tonic" | "cadence", mode: Mode): number {
  if (reference === "cadence") return cadenceLeadInMs(mode) - cadenceGapMs + stopAfterEnd * 1000;
  return ((reference === "chord" ? chordDuration : tonicDuration) + stopAfterEnd) * 1000;
}

interface NormalizedInputs {
  onComplete: ExerciseEngineInputs["onComplete"];
  loggedIn: boolean;
  iterationsPerLevel: number | null;
  responseTimeSeconds: number | null;
  noteNomenclature: NoteNomenclature;
  practiceNotePool: readonly NoteName[] | null;
}

/** Zero and absent both mean "no limit". */
function positiveOrNull(value: number | null | undefined): number | null {
  return value !== undefined && value !== null && value > 0 ? value : null;
}

function normalize(inputs: ExerciseEngineInputs): NormalizedInputs {
  return {
    onComplete: inputs.onComplete,
    loggedIn: inputs.loggedIn ?? false,
    iterationsPerLevel: positiveOrNull(inputs.iterationsPerLevel),
    responseTimeSeconds: positiveOrNull(inputs.responseTimeSeconds),
    noteNomenclature: inputs.noteNomenclature ?? "latin",
    practiceNotePool: inputs.practiceNotePool ?? null,
  };
}

function samePool(a: readonly NoteName[] | null, b: readonly NoteName[] | null): boolean {
  if (a === null || b === null) return a === b;
  return a.length === b.length && a.every((note, i) => note === b[i]);
}

function sameVisibleInputs(a: NormalizedInputs, b: NormalizedInputs): boolean {
  return (
    a.loggedIn === b.loggedIn &&
    a.iterationsPerLevel === b.iterationsPerLevel &&
    a.responseTimeSeconds === b.responseTimeSeconds &&
    a.noteNomenclature === b.noteNomenclature &&
    samePool(a.practiceNotePool, b.practiceNotePool)
  );
}

export class ExerciseEngine {
  private readonly synth: EngineSynth;
  private readonly api: EngineApi;
  private readonly clock: Clock;
  private readonly timers: EngineTimers;
  private readonly random: RandomSource;
  private readonly storage: KeyValueStorage;

  private inputs: NormalizedInputs;
  private state: ExerciseSessionState;
  private snapshot: ExerciseSnapshot;
  private readonly listeners = new Set<(snapshot: ExerciseSnapshot) => void>();
  private disposed = false;

  // Working values of the current question.
  private questionAttempts = 0;
  /** The wrong answers given to this question, in order: what its note was heard as. */
  private questionWrongAnswers: NoteName[] = [];
  private questionStartTime: number | null = null;
  private octaveShift = 0;
  private previousNote: NoteName | null = null;
  /** The key questions are being asked in, and how many so far; none before the first. */
  private keyTurn: KeyTurn | null = null;
  private leadInTimer: TimerHandle | null = null;
  private responseTimer: TimerHandle | null = null;
  private countdownTimer: TimerHandle | null = null;
  /** Retry replays, scale notes and interval demo notes still to sound. */
  private readonly pendingNotes = new Set<TimerHandle>();

  /** The last result posted, settled either way; mastery after a scored run is read once it is stored. */
  private lastPost: Promise<unknown> = Promise.resolve();
  /** Only the newest mastery request may set `masteredLessons`. */
  private masteryRequest = 0;
  /** The last report's recent answers per note, read with the mastered lessons; weak-note focus uses it. */
  private recentByNote: unknown = null;

  constructor(inputs: ExerciseEngineInputs, deps: ExerciseEngineDeps) {
    this.synth = deps.synth;
    this.api = deps.api;
    this.clock = deps.clock ?? browserClock;
    this.timers = deps.timers ?? browserTimers;
    this.random = deps.random ?? defaultRandom;
    this.storage = deps.storage ?? browserStorage;
    this.inputs = normalize(inputs);

    const selection = loadLevelLessonSelection(this.storage);
    const trainingParameters = playbackParameters(loadTrainingParameters(this.storage));
    this.state = {
      selectedLevel: selection?.level ?? inputs.initialLevel ?? 1,
      selectedLesson: selection?.lesson ?? 1,
      isPracticeSession: (this.inputs.practiceNotePool?.length ?? 0) > 0,
      trainingParameters,
      questionKey: trainingParameters.key,
      masteredLessons: new Set(),
      started: false,
      currentNote: null,
      answered: false,
      wrongAnswer: false,
      correctAnswer: false,
      correctCount: 0,
      attemptCount: 0,
      closedCount: 0,
      untriedTimeouts: 0,
      timedOut: false,
      wrongPick: null,
      nextLesson: null,
      mistakes: new Map(),
      sessionCount: 0,
      sessionComplete: false,
      timeLeft: null,
      scaleNotes: [],
      scaleProgress: 0,
      quietAt: null,
    };
    // A user logged out has none mastered at once; the first snapshot shows it.
    this.refreshMasteredLessons();
    this.snapshot = this.buildSnapshot();
  }

  // The operations are bound fields so that screens can hand them on as event handlers.

  readonly getState = (): ExerciseSnapshot => {
    return this.snapshot;
  };

  readonly subscribe = (listener: (snapshot: ExerciseSnapshot) => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Takes the shell's current inputs; `initialLevel` and the pool's presence mattered only at creation. */
  readonly setInputs = (inputs: ExerciseEngineInputs): void => {
    const next = normalize(inputs);
    if (sameVisibleInputs(next, this.inputs)) {
      // A fresh callback alone changes nothing on screen; telling the screen would only re-render it.
      this.inputs = next;
      return;
    }
    this.act(() => {
      this.inputs = next;
    });
  };

  /** The full record handed to the results screen and saved: the playback fields, `mode`, `octaves`. */
  readonly currentTrainingParameters = (): TrainingParameters => {
    return { ...this.state.trainingParameters, mode: this.mode, octaves: this.effectiveLesson.octaves };
  };

  readonly startExercise = (): void => {
    this.act(() => {
      if (this.state.started) return;
      this.set({ started: true });
      this.nextQuestion();
    });
  };

  /** `button` is the number of the pressed button; without it, the first button of the note. */
  readonly submitAnswer = (answer: NoteName, button?: number): void => {
    this.act(() => this.judge(answer, button ?? buttonOf(answer)));
  };

  readonly revealAnswer = (): void => {
    this.act(() => {
      if (!this.isQuestionOpen()) return;
      this.stopQuestionTimers();
      this.set({ answered: true, wrongAnswer: false });
      const note = this.state.currentNote;
      if (note !== null) this.resolveQuestion(note, this.mode, 0);
    });
  };

  readonly continueExercise = (): void => {
    this.act(() => {
      const { started, answered, sessionComplete } = this.state;
      if (started && answered && !sessionComplete) this.nextQuestion();
    });
  };

  readonly quitExercise = (): void => {
    this.act(() => {
      this.stopQuestionTimers();
      this.silencePendingNotes();
      const { correctCount, attemptCount, closedCount, untriedTimeouts, mistakes, isPracticeSession } =
        this.state;
      this.inputs.onComplete({
        totals: { exercises: closedCount, correct: correctCount, attempts: attemptCount, untriedTimeouts },
        trainingParameters: this.currentTrainingParameters(),
        mistakes: new Map(mistakes),
        isPracticeSession,
      });
    });
  };

  readonly replayNote = (): void => {
    this.act(() => {
      const note = this.state.currentNote;
      if (note !== null) this.playQuestionNote(note, this.mode, this.questionParameters(), this.octaveShift);
    });
  };

  /** The question's reference again, as set; the clock of the question runs on untouched. */
  readonly replayReference = (): void => {
    this.act(() => {
      if (this.state.started) this.playReference(this.questionParameters(), this.mode);
    });
  };

  readonly playIntervalDemo = (): void => {
    this.act(() => {
      const note = this.state.currentNote;
      if (note === null) return;
      const mode = this.mode;
      const params = this.questionParameters();
      const shift = this.octaveShift;
      const [first, second, together] = intervalDemoMs;
      this.afterNoteDelay(first, () => this.playQuestionNote("Do", mode, params, shift));
      this.afterNoteDelay(second, () => this.playQuestionNote(note, mode, params, shift));
      this.afterNoteDelay(together, () => {
        this.playQuestionNote("Do", mode, params, shift);
        this.playQuestionNote(note, mode, params, shift);
      });
    });
  };

  readonly selectLesson = (level: number, lesson: number): void => {
    this.act(() => {
      const { selectedLevel, selectedLesson, started } = this.state;
      if (level === selectedLevel && lesson === selectedLesson && !started) return;
      saveLevelLessonSelection({ level, lesson }, this.storage);
      this.previousNote = null;
      this.keyTurn = null;
      this.stopQuestionTimers();
      this.silencePendingNotes();
      this.set({
        selectedLevel: level,
        selectedLesson: lesson,
        started: false,
        currentNote: null,
        questionKey: this.state.trainingParameters.key,
        answered: false,
        wrongAnswer: false,
        correctAnswer: false,
        scaleNotes: [],
        scaleProgress: 0,
        correctCount: 0,
        attemptCount: 0,
        closedCount: 0,
        untriedTimeouts: 0,
        timedOut: false,
        wrongPick: null,
        nextLesson: null,
        mistakes: new Map(),
        sessionCount: 0,
        sessionComplete: false,
        isPracticeSession: false,
      });
    });
  };

  readonly changeTrainingParameters = (values: Partial<PlaybackParameters>): void => {
    this.act(() => {
      const trainingParameters = playbackParameters({ ...this.state.trainingParameters, ...values });
      // A fixed key applies at once, to the open question's replays as well.
      const fixed = trainingParameters.keyChange === "keyFixed";
      this.set({ trainingParameters, ...(fixed ? { questionKey: trainingParameters.key } : {}) });
      saveTrainingParameters(this.currentTrainingParameters(), this.storage);
    });
  };

  readonly handleNoteKey = (key: string): void => {
    this.act(() => {
      const letter = key.toLowerCase();
      if (letter === replayReferenceKey) {
        if (this.state.started) this.playReference(this.questionParameters(), this.mode);
        return;
      }
      if (!this.isQuestionOpen()) return;
      const notes = this.answerNotes;
      const mode = this.mode;
      const note = noteOrder.find(
        (n) => noteKeyMap[n] === letter && notes.includes(n) && !isExcludedNote(n, mode),
      );
      if (note !== undefined) this.judge(note === "HighDo" ? "Do" : note, buttonOf(note));
    });
  };

  /** Leaving the screen: every timer stops and pending notes stay silent; an open question is dropped. */
  readonly dispose = (): void => {
    if (this.disposed) return;
    this.stopQuestionTimers();
    this.silencePendingNotes();
    this.disposed = true;
    this.listeners.clear();
  };

  private get mode(): Mode {
    return modeOfLevel(this.state.selectedLevel);
  }

  private get effectiveLesson(): Lesson {
    const lesson = lessonById(this.state.selectedLesson);
    const pool = this.inputs.practiceNotePool;
    if (this.state.isPracticeSession && pool !== null && pool.length > 0) {
      return { ...lesson, playableNotes: pool };
    }
    return lesson;
  }

  /** The playback choices in the current question's key. */
  private questionParameters(): PlaybackParameters {
    return { ...this.state.trainingParameters, key: this.state.questionKey };
  }

  private get answerNotes(): NoteName[] {
    return answerNotes(lessonById(this.state.selectedLesson), this.effectiveLesson.playableNotes);
  }

  private isQuestionOpen(): boolean {
    return this.state.started && !this.state.answered;
  }

  private nextQuestion(): void {
    this.stopQuestionTimers();
    // Notes left over from the previous question would blur the new reference.
    this.silencePendingNotes();
    const lesson = this.effectiveLesson;
    const mode = this.mode;
    const note = pickQuestionNote(lesson, mode, this.previousNote, this.random, this.weakNoteRates(mode));
    this.previousNote = note;
    this.questionAttempts = 0;
    this.questionWrongAnswers = [];
    this.questionStartTime = null;
    this.set({
      currentNote: note,
      answered: false,
      wrongAnswer: false,
      correctAnswer: false,
      timedOut: false,
      wrongPick: null,
      scaleNotes: [],
      scaleProgress: 0,
      timeLeft: this.inputs.responseTimeSeconds,
    });
    const { turn, isNew } = nextKeyTurn(
      this.state.trainingParameters.keyChange,
      this.state.trainingParameters.key,
      this.keyTurn,
      this.random,
    );
    this.keyTurn = turn;
    this.set({ questionKey: turn.key });
    const params = this.questionParameters();
    const { key, octaveReference } = params;
    const question = note === null ? undefined : { note, key, mode, octaveReference };
    this.octaveShift = randomOctaveShift(lesson.octaves, this.random, question);
    // A degree means nothing without its tonic: a new key is always set before its first note.
    const reference =
      isNew && params.keyChange !== "keyFixed" && params.referenceSound === "none"
        ? "tonic"
        : params.referenceSound;
    this.playReference(params, mode, reference);
    if (note === null) return;

    const { selectedLevel, selectedLesson } = this.state;
    const delay =
      reference === "none"
        ? leadInWithoutReferenceMs
        : reference === "cadence"
          ? cadenceLeadInMs(mode)
          : leadInMs;
    this.leadInTimer = this.timers.setTimeout(() => {
      this.leadInTimer = null;
      this.act(() => this.soundQuestion(note, mode, params, selectedLevel, selectedLesson));
    }, delay);
  }

  /** The end of the lead-in: the note sounds and the answer clock starts. */
  private soundQuestion(
    note: NoteName,
    mode: Mode,
    params: PlaybackParameters,
    level: number,
    lesson: number,
  ): void {
    this.playQuestionNote(note, mode, params, this.octaveShift);
    this.questionStartTime = this.clock();
    const seconds = this.inputs.responseTimeSeconds;
    if (seconds === null) return;
    this.set({ timeLeft: seconds });
    this.countdownTimer = this.timers.setInterval(() => {
      this.act(() => {
        const left = this.state.timeLeft;
        if (left !== null && left > 0) this.set({ timeLeft: left - 1 });
      });
    }, countdownStepMs);
    this.responseTimer = this.timers.setTimeout(() => {
      this.responseTimer = null;
      this.act(() => this.timeOutQuestion(note, level, lesson));
    }, seconds * 1000);
  }

  private judge(answer: NoteName, button: number): void {
    const note = this.state.currentNote;
    if (note === null || this.state.answered) return;
    this.questionAttempts += 1;
    this.set({ attemptCount: this.state.attemptCount + 1 });
    const { selectedLevel, selectedLesson } = this.state;
    const params = this.questionParameters();
    const mode = this.mode;

    if (answer === note || (answer === "Do" && note === "HighDo")) {
      this.stopQuestionTimers();
      this.set({
        wrongAnswer: false,
        correctAnswer: true,
        answered: true,
        correctCount: this.state.correctCount + 1,
        closedCount: this.state.closedCount + 1,
      });
      this.recordResult(note, selectedLevel, selectedLesson, true, false);
      this.countScoredQuestion();
      this.resolveQuestion(note, mode, 0);
      return;
    }
    this.questionWrongAnswers.push(answer);

    if (!params.playbackScaleOnError) {
      // The question stays open and its clock keeps running across every try; nothing is heard again
      // until the replay has sounded.
      this.set({ wrongAnswer: true, wrongPick: button, quietAt: this.clock() + retryReplayMs + noteSoundMs });
      const shift = this.octaveShift;
      this.afterNoteDelay(retryReplayMs, () => this.playQuestionNote(note, mode, params, shift));
      return;
    }

    this.stopQuestionTimers();
    this.set({
      wrongAnswer: true,
      correctAnswer: false,
      answered: true,
      wrongPick: button,
      closedCount: this.state.closedCount + 1,
    });
    this.recordResult(note, selectedLevel, selectedLesson, false, false);
    this.countMistake(note);
    this.countScoredQuestion();
    const scale = scaleUpTo(mode, note);
    this.set({ scaleNotes: scale, scaleProgress: 0 });
    scale.forEach((scaleNote, i) => {
      this.afterNoteDelay(i * scaleNoteMs, () => {
        // Changed playback choices apply from the next note on.
        this.playQuestionNote(scaleNote, mode, this.questionParameters(), this.octaveShift);
        this.set({ scaleProgress: i + 1 });
      });
    });
    this.resolveQuestion(note, mode, scale.length);
  }

  private timeOutQuestion(note: NoteName, level: number, lesson: number): void {
    this.stopQuestionTimers();
    this.set({
      answered: true,
      wrongAnswer: false,
      timedOut: true,
      closedCount: this.state.closedCount + 1,
      untriedTimeouts: this.state.untriedTimeouts + (this.questionAttempts === 0 ? 1 : 0),
    });
    this.recordResult(note, level, lesson, false, true);
    this.countMistake(note);
    this.countScoredQuestion();
    this.resolveQuestion(note, modeOfLevel(level), 0);
  }

  /**
   * Resolution playback of a closed question, one note per scale step: from 450 ms after the close,
   * or, when a scale of `scaleLength` notes plays, from one step after its last note. That scale
   * ended on the question note, so the walk then goes on from the next note instead of repeating it.
   */
  private resolveQuestion(note: NoteName, mode: Mode, scaleLength: number): void {
    if (!this.state.trainingParameters.resolveToDo) return;
    const path = resolutionNotes(mode, note);
    const walk = scaleLength > 0 ? path.slice(1) : path;
    const firstStep = scaleLength > 0 ? scaleLength : 1;
    walk.forEach((step, i) => {
      this.afterNoteDelay((firstStep + i) * scaleNoteMs, () => {
        this.playQuestionNote(step, mode, this.questionParameters(), this.octaveShift);
      });
    });
  }

  /** Error rates of the selected lesson when weak-note focus applies; none means a uniform choice. */
  private weakNoteRates(mode: Mode) {
    if (!this.inputs.loggedIn || !this.state.trainingParameters.focusWeakNotes) return undefined;
    return recentErrorRates(this.recentByNote, mode, this.state.selectedLesson);
  }

  /** The stop step. The lead-in goes too, so a closed or abandoned question never starts its clock. */
  private stopQuestionTimers(): void {
    if (this.leadInTimer !== null) this.timers.clearTimeout(this.leadInTimer);
    if (this.responseTimer !== null) this.timers.clearTimeout(this.responseTimer);
    if (this.countdownTimer !== null) this.timers.clearInterval(this.countdownTimer);
    this.leadInTimer = null;
    this.responseTimer = null;
    this.countdownTimer = null;
  }

  private silencePendingNotes(): void {
    for (const handle of this.pendingNotes) this.timers.clearTimeout(handle);
    this.pendingNotes.clear();
  }

  /** Runs at once for a zero delay, so the first scale or demo note sounds with the click. */
  private afterNoteDelay(ms: number, action: () => void): void {
    if (ms === 0) {
      action();
      return;
    }
    const handle = this.timers.setTimeout(() => {
      this.pendingNotes.delete(handle);
      this.act(action);
    }, ms);
    this.pendingNotes.add(handle);
  }

  private playReference(
    params: PlaybackParameters,
    mode: Mode,
    reference: ReferenceSound = params.referenceSound,
  ): void {
    if (reference === "chord") {
      this.synth.playChord(params.key, mode, params.instrument, params.chordVolume, params.octaveReference);
    } else if (reference === "tonic") {
      this.synth.playTonic(params.key, params.instrument, params.chordVolume, params.octaveReference);
    } else if (reference === "cadence") {
      for (const step of cadenceSteps(params.key, mode, params.octaveReference)) {
        this.afterNoteDelay(step.at, () =>
          this.synth.playChordNotes(step.midis, params.instrument, params.chordVolume, step.length),
        );
      }
    } else {
      return;
    }
    // A reference replayed while the question is open must not be heard as a sung answer.
    if (this.state.quietAt !== null) this.keepQuietFor(referenceSoundMs(reference, mode));
  }

  private playQuestionNote(note: NoteName, mode: Mode, params: PlaybackParameters, shift: number): void {
    this.synth.playNote(note, params.key, mode, shift, params.instrument, params.octaveReference);
    this.keepQuietFor(noteSoundMs);
  }

  /** Listening for a sung answer waits until what starts sounding now has ended. */
  private keepQuietFor(ms: number): void {
    const end = this.clock() + ms;
    this.set({ quietAt: Math.max(end, this.state.quietAt ?? end) });
  }

  private countMistake(note: NoteName): void {
    const mistakes = new Map(this.state.mistakes);
    mistakes.set(note, (mistakes.get(note) ?? 0) + 1);
    this.set({ mistakes });
  }

  private countScoredQuestion(): void {
    const iterations = this.inputs.iterationsPerLevel;
    if (!this.inputs.loggedIn || iterations === null) return;
    const sessionCount = this.state.sessionCount + 1;
    this.set({ sessionCount, sessionComplete: this.state.sessionComplete || sessionCount >= iterations });
  }

  private recordResult(
    note: NoteName,
    level: number,
    lesson: number,
    correct: boolean,
    timedOut: boolean,
  ): void {
    if (!this.inputs.loggedIn) return;
    const start = this.questionStartTime;
    const result: ExerciseResult = {
      level,
      lesson,
      note,
      correct,
      timedOut,
      attempts: this.questionAttempts,
      ...(start !== null ? { responseTimeMs: Math.round(this.clock() - start) } : {}),
      octaves: `${lessonById(lesson).octaves}`,
      key: this.state.questionKey,
      mode: modeOfLevel(level),
      wrongAnswers: this.questionWrongAnswers.slice(0, maxWrongAnswers),
    };
    try {
      this.lastPost = this.api.apiPostResult(result).catch(() => undefined);
    } catch {
      // A result that cannot be posted is dropped; the run goes on unchanged.
    }
  }

  /**
   * Reads the mastered lessons. Once a scored run is complete the report is read only after its last
   * answer was stored, so that the answer's mastery is in it; when the run's lesson was mastered by it,
   * the lesson it unlocks is offered.
   */
  private refreshMasteredLessons(): void {
    const request = ++this.masteryRequest;
    if (!this.inputs.loggedIn) {
      this.recentByNote = null;
      this.set({ masteredLessons: new Set() });
      return;
    }
    const completedRun = this.state.sessionComplete
      ? { level: this.state.selectedLevel, lesson: this.state.selectedLesson }
      : null;
    let pending: Promise<ProgressReport>;
    try {
      pending =
        completedRun !== null ? this.lastPost.then(() => this.api.apiGetResults()) : this.api.apiGetResults();
    } catch {
      return;
    }
    pending.then(
      (report) => {
        if (request !== this.masteryRequest) return;
        // An answer that cannot be read keeps the last known locks, as a failed request does.
        if (!isMasteryReport(report)) return;
        this.act(() => {
          const before = this.state.masteredLessons;
          const masteredLessons = buildMasteredLessons(true, report);
          this.recentByNote = (report as { recentByNote?: unknown }).recentByNote ?? null;
          this.set({ masteredLessons });
          if (completedRun === null || !this.state.sessionComplete) return;
          const key = lessonKey(completedRun.level, completedRun.lesson);
          if (masteredLessons.has(key) && !before.has(key)) {
            this.set({ nextLesson: followingLesson(completedRun.level, completedRun.lesson) });
          }
        });
      },
      () => undefined,
    );
  }

  private set(patch: Partial<ExerciseSessionState>): void {
    this.state = { ...this.state, ...patch };
  }

  /** Runs one step to its end, then tells the screen once; a disposed engine does nothing. */
  private act(step: () => void): void {
    if (this.disposed) return;
    const before = this.snapshot;
    const { state, inputs } = this;
    step();
    if (this.disposed) return; // the step handed over to a shell that has already left the screen
    const loginChanged = before.loggedIn !== this.inputs.loggedIn;
    const completionChanged = before.sessionComplete !== this.state.sessionComplete;
    if (loginChanged || completionChanged) this.refreshMasteredLessons();
    // Ignored keys and clicks change nothing, and the screen need not hear of them.
    if (this.state === state && this.inputs === inputs) return;
    this.snapshot = this.buildSnapshot();
    for (const listener of this.listeners) listener(this.snapshot);
  }

  private buildSnapshot(): ExerciseSnapshot {
    const { loggedIn, iterationsPerLevel, responseTimeSeconds, noteNomenclature } = this.inputs;
    return {
      ...this.state,
      effectiveLesson: this.effectiveLesson,
      answerNotes: this.answerNotes,
      mode: this.mode,
      loggedIn,
      iterationsPerLevel,
      responseTimeSeconds,
      noteNomenclature,
      listenFrom: this.isQuestionOpen() && this.questionStartTime !== null ? this.state.quietAt : null,
    };
  }
}
