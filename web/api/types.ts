// The records exchanged with the local server, as the client sends and reads them.
import type { KeyName, Mode, NoteName, NoteNomenclature, OctaveSpread } from "../shared/musicTypes";

/** A user's account settings, in the order the server keeps them. */
export interface UserSettings {
  defaultLevel: number;
  iterationsPerLevel: number;
  responseTimeSeconds: number;
  noteNomenclature: NoteNomenclature;
  /** Exercises a day that meet the goal, 0 for none; absent from servers that predate it. */
  dailyGoal?: number;
}

/** A new account's daily goal, and the one assumed when the server says none. */
export const defaultDailyGoal = 20;

/** The octave setting travels as text, the numeric ones included. */
type OctaveSpreadText = `${OctaveSpread}`;

/** One finished question; `responseTimeMs` is left out when the question note never started. */
export interface ExerciseResult {
  level: number;
  lesson: number;
  note: NoteName;
  correct: boolean;
  timedOut: boolean;
  attempts: number;
  responseTimeMs?: number;
  octaves: OctaveSpreadText;
  key: KeyName;
  mode: Mode;
  /** The degrees answered wrongly before the verdict, in order (at most `maxWrongAnswers`). */
  wrongAnswers?: NoteName[];
}

/** The most wrong answers one result carries; the server takes no more. */
export const maxWrongAnswers = 20;

/** Results recorded before modes were stored come back as "unspecified". */
type ReportedMode = Mode | "unspecified";

export interface LevelSummary {
  level: number;
  successPercentage: number;
}

export interface ModeSummary {
  mode: ReportedMode;
  exercises: number;
  successPercentage: number;
  avgResponseTimeMs: number | null;
}

export interface LessonSummary {
  mode: ReportedMode;
  lesson: number | null;
  key: KeyName | "" | null;
  exercises: number;
  successPercentage: number;
  avgResponseTimeMs: number | null;
  mastered: boolean;
}

export interface RecentExercise {
  id: string | number;
  createdAt: string | number;
  level: number;
  note: NoteName;
  key: string | null;
  mode: string | null;
  octaves: string | null;
  correct: boolean;
  timedOut: boolean;
}

/** Over the last answers of one lesson: how often one note was asked and how often it was missed. */
interface NoteErrorCount {
  mode: ReportedMode;
  lesson: number;
  note: NoteName;
  answers: number;
  errors: number;
}

/** The server's progress figures, computed from every recorded result. */
export interface ProgressReport {
  summary: LevelSummary[];
  summaryByMode: ModeSummary[];
  summaryByLesson: LessonSummary[];
  recent: RecentExercise[];
  /** Absent from servers that predate weak-note focus. */
  recentByNote?: NoteErrorCount[];
}

/** One local day's answers in one lesson. */
export interface DailyEntry {
  /** The user's local date, YYYY-MM-DD. */
  date: string;
  mode: ReportedMode;
  lesson: number;
  exercises: number;
  correct: number;
  avgResponseTimeMs: number | null;
}

/** Days with answers only, sorted by date, then level order, then lesson. */
export interface DailyReport {
  days: DailyEntry[];
}

/** One degree of a confusion table: how often it was asked and, by degree, what was answered instead. */
export interface ConfusionRow {
  note: NoteName;
  asked: number;
  firstWrong: Partial<Record<NoteName, number>>;
  allWrong: Partial<Record<NoteName, number>>;
}

/** What each degree of a mode (or one of its lessons) was heard as, over its latest answers. */
export interface ConfusionReport {
  mode: Mode;
  lesson: number | null;
  answers: number;
  /** Of `answers`, those that say what was answered wrongly. */
  recorded: number;
  degrees: NoteName[];
  rows: ConfusionRow[];
}

export type ExportFormat = "json" | "csv";

/** The order of the values in each exported answer's row, which the document also lists as `columns`. */
export const exportColumns = [
  "createdAt",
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
] as const;

/** What an import did; `firstRefusal` names the record and the reason, such as "record 7: …". */
export interface ImportOutcome {
  added: number;
  duplicates: number;
  refused: number;
  firstRefusal: string | null;
}

/** The session answer; its fields are checked by the session record, not trusted. */
export interface SessionAnswer {
  loggedIn?: boolean;
  username?: string | null;
}

/** A request the server refused; the message is the server's own text or names the status. */
export class ApiError extends Error {
  override readonly name = "ApiError";
}
