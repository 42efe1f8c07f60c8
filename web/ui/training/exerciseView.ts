// What the training screen shows, worked out from the engine's snapshot without a DOM: its lines of
// text, which of the card's parts are present, and the note buttons' states.
import { fillSessionSummary, ModeLabelKeys, type StringKey } from "../../i18n";
import { degreeLabel } from "../degreeLabel";
import { parameterLine } from "../parameterLine";
import {
  gatheredNomenclature,
  intervalNameKey,
  isExcludedNote,
  isNoteButtonActive,
  modeOfLevel,
  noteButtons,
  noteDisplayName,
  noteKeyMap,
  type ExerciseSnapshot,
  type KeyName,
  type Lesson,
  type LessonRange,
  type Mode,
  type NoteName,
  type NoteNomenclature,
  type OctaveSpread,
  type ReferenceSound,
} from "../../music";

export type Translate = (key: StringKey) => string;

/** How note names are written on the exercise card: the user's nomenclature in the current key and mode. */
export interface NoteNaming {
  nomenclature: NoteNomenclature;
  key: KeyName;
  mode: Mode;
}

export function namingOf(state: ExerciseSnapshot): NoteNaming {
  return { nomenclature: state.noteNomenclature, key: state.questionKey, mode: state.mode };
}

/** The naming of a list that gathers several questions, whose keys may differ. */
export function gatheredNamingOf(state: ExerciseSnapshot): NoteNaming {
  const nomenclature = gatheredNomenclature(state.noteNomenclature, state.trainingParameters.keyChange);
  return { ...namingOf(state), nomenclature };
}

function displayName(note: NoteName, naming: NoteNaming): string {
  return noteDisplayName(note, naming.nomenclature, naming.key, naming.mode);
}

/** A degree where both Do can appear in one list: "Do 1", "Do 8". */
function numberedName(note: NoteName, naming: NoteNaming): string {
  return degreeLabel(note, naming.nomenclature, naming.key, naming.mode);
}

/** The parameter line of what is being trained now, with the lesson's own octave setting. */
export function currentParameterLine(t: Translate, state: ExerciseSnapshot): string {
  const { questionKey, mode, effectiveLesson, noteNomenclature, trainingParameters } = state;
  const { octaveReference } = trainingParameters;
  return parameterLine(t, questionKey, mode, effectiveLesson.octaves, noteNomenclature, octaveReference);
}

/** Each name once, where it first appears; Do and HighDo are different names. */
function firstOccurrences(notes: readonly NoteName[]): NoteName[] {
  return notes.filter((note, i) => notes.indexOf(note) === i);
}

/** The pool being practised; notes the mode excludes are still named here. */
export function practiceBanner(t: Translate, pool: readonly NoteName[], naming: NoteNaming): string {
  const names = firstOccurrences(pool).map((note) => numberedName(note, naming));
  return `${t("practiceSessionBanner")}: ${names.join(", ")}`;
}

/** "C for Do, E for Mi, G for Sol, C for Do": the letters that answer, HighDo with one of its own. */
export function shortcutLine(t: Translate, notes: readonly NoteName[], naming: NoteNaming): string {
  return firstOccurrences(notes)
    .filter((note) => !isExcludedNote(note, naming.mode))
    .map((note) => `${noteKeyMap[note].toUpperCase()} ${t("shortcutFor")} ${numberedName(note, naming)}`)
    .join(", ");
}

/** The shortcut line with R for the reference's replay, when there is a reference to replay. */
export function shortcutHelp(
  t: Translate,
  notes: readonly NoteName[],
  naming: NoteNaming,
  reference: ReferenceSound,
): string {
  const replay = replayReferenceKey(reference);
  const line = shortcutLine(t, notes, naming);
  return replay === null ? line : `${line}, R ${t("shortcutFor")} ${t(replay)}`;
}

/**
 * How far a lesson's questions spread: nothing for one octave, "3 octaves" for a count, and for "all"
 * the range the questions can reach, "C2–C7".
 */
export function octaveSpreadText(
  t: Translate,
  octaves: OctaveSpread,
  range: LessonRange | null,
): string | null {
  if (octaves === 1) return null;
  if (octaves !== "all") return `${octaves} ${t("octavesPlural")}`;
  if (range === null) return t("octavesAll");
  return `${range.lowest.name}–${range.highest.name}`;
}

/** A navigator row's notes: the lesson's own, named in the mode of the row's level. */
export function lessonNoteList(
  lesson: Lesson,
  level: number,
  nomenclature: NoteNomenclature,
  key: KeyName,
): string {
  const mode = modeOfLevel(level);
  return lesson.playableNotes
    .filter((note) => !isExcludedNote(note, mode))
    .map((note) => noteDisplayName(note, nomenclature, key, mode))
    .join(", ");
}

export function lessonRowLabel(
  t: Translate,
  lesson: Lesson,
  level: number,
  nomenclature: NoteNomenclature,
  key: KeyName,
  range: LessonRange | null = null,
): string {
  const notes = `${t("lesson")} ${lesson.id}: ${lessonNoteList(lesson, level, nomenclature, key)}`;
  const spread = octaveSpreadText(t, lesson.octaves, range);
  return spread === null ? notes : `${notes} · ${spread}`;
}

/** "Level 5 — Augmented". */
export function levelHeaderLabel(t: Translate, level: number): string {
  return `${t("level")} ${level} — ${t(ModeLabelKeys[modeOfLevel(level)])}`;
}

/** "Level 2 — Lesson 3". */
export function levelLessonLabel(t: Translate, level: number, lesson: number): string {
  return `${t("level")} ${level} — ${t("lesson")} ${lesson}`;
}

export function sessionSummaryLine(t: Translate, state: ExerciseSnapshot): string {
  return fillSessionSummary(t("sessionSummary"), {
    count: state.sessionCount,
    level: levelLessonLabel(t, state.selectedLevel, state.selectedLesson),
    correct: state.correctCount,
    attempts: state.attemptCount,
  });
}

/** The last seconds of the countdown are shown in red. */
export function isCountdownUrgent(timeLeft: number): boolean {
  return timeLeft <= 3;
}

/** The scale after a wrong answer, as far as it has sounded. */
export function scaleLine(state: ExerciseSnapshot): string {
  const naming = namingOf(state);
  return state.scaleNotes
    .slice(0, state.scaleProgress)
    .map((note) => displayName(note, naming))
    .join(", ");
}

/** After a question that was not answered right: the right note's button, and the wrong pick's. */
type NoteButtonMark = "right" | "wrongPick" | null;

export interface NoteButtonView {
  number: number;
  note: NoteName;
  label: string;
  active: boolean;
  /** Active and the question still open. */
  pressable: boolean;
  mark: NoteButtonMark;
  className: string;
}

/** The button that stands for the question note: HighDo is button 8, every other note its own. */
function questionButton(note: NoteName): number {
  return note === "HighDo" ? 8 : (noteButtons.find((button) => button.note === note)?.number ?? 1);
}

function markOf(state: ExerciseSnapshot, number: number): NoteButtonMark {
  const { answered, correctAnswer, currentNote, wrongPick } = state;
  if (!answered || correctAnswer || currentNote === null) return null;
  if (number === questionButton(currentNote)) return "right";
  return number === wrongPick ? "wrongPick" : null;
}

const markClasses: Record<Exclude<NoteButtonMark, null>, string> = {
  right: " note-button-right",
  wrongPick: " note-button-wrong",
};

export function noteButtonViews(state: ExerciseSnapshot): NoteButtonView[] {
  const naming = namingOf(state);
  const answers = { playableNotes: state.answerNotes };
  return noteButtons.map((button) => {
    const active = state.started && isNoteButtonActive(button, answers, state.mode);
    const mark = markOf(state, button.number);
    return {
      number: button.number,
      note: button.note,
      label: displayName(button.note, naming),
      active,
      pressable: active && !state.answered,
      mark,
      className:
        (active ? "note-button note-button-active" : "note-button note-button-inactive") +
        (mark !== null ? markClasses[mark] : ""),
    };
  });
}

/** The label of the reference's replay button; none when no reference is played. */
export function replayReferenceKey(reference: ReferenceSound): StringKey | null {
  if (reference === "chord") return "replayReference";
  if (reference === "cadence") return "replayCadence";
  return reference === "tonic" ? "replayTonic" : null;
}

/** The answer card's heading: the note, then the interval, "Sol · Perfect 5th". */
export function answerHeading(t: Translate, state: ExerciseSnapshot, note: NoteName): string {
  return `${displayName(note, namingOf(state))} · ${t(intervalNameKey(note, state.mode))}`;
}

/** Which of the exercise card's conditional parts are present. */
export interface ExerciseCardParts {
  practiceBanner: boolean;
  selectLevelPrompt: boolean;
  counterLine: boolean;
  sessionCounter: boolean;
  countdown: boolean;
  /** The row under the counter line: Start, or Re-Play with Answer, or nothing. */
  actions: "start" | "listen" | "none";
  tryAgain: boolean;
  scaleBlock: boolean;
  correct: boolean;
  continueRow: boolean;
  answerCard: boolean;
}

export function exerciseCardParts(state: ExerciseSnapshot): ExerciseCardParts {
  const { started, answered, wrongAnswer, correctAnswer, loggedIn } = state;
  const scored = state.iterationsPerLevel !== null;
  const timed = state.responseTimeSeconds !== null;
  return {
    practiceBanner: state.isPracticeSession,
    selectLevelPrompt: !started,
    counterLine: started && loggedIn && (scored || timed),
    sessionCounter: scored,
    countdown: timed && !answered && state.timeLeft !== null,
    actions: !started ? "start" : answered ? "none" : "listen",
    tryAgain: wrongAnswer && !answered,
    scaleBlock: wrongAnswer && answered,
    correct: correctAnswer && answered,
    continueRow: started && answered,
    answerCard: answered && state.currentNote !== null,
  };
}

/** What the polite live region says: the verdict of the question, or the end of the scored session. */
export function announcementKey(state: ExerciseSnapshot): StringKey | null {
  if (state.sessionComplete) return "scoredSessionComplete";
  if (state.wrongAnswer) return state.answered ? "incorrectScalePlayed" : "incorrectTryAgain";
  if (state.correctAnswer && state.answered) return "correctAnswerFeedback";
  if (state.timedOut && state.answered) return "timeUp";
  return null;
}
