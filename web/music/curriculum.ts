// What can be practised: the answer buttons, the five levels, the six lessons and how lessons unlock.
import { isExcludedNote } from "./pitch";
import type { Mode, NoteName, OctaveSpread } from "../shared/musicTypes";

export interface NoteButton {
  readonly note: NoteName;
  readonly number: number;
}

/** Button 8 stands for HighDo but answers "Do", like button 1. */
export const noteButtons: readonly NoteButton[] = [
  { note: "Do", number: 1 },
  { note: "Re", number: 2 },
  { note: "Mi", number: 3 },
  { note: "Fa", number: 4 },
  { note: "Sol", number: 5 },
  { note: "La", number: 6 },
  { note: "Si", number: 7 },
  { note: "Do", number: 8 },
];

export type Level = 1 | 2 | 3 | 4 | 5;

export const levels: readonly Level[] = [1, 2, 3, 4, 5];

/** The mode of each level, in level order (diminished before augmented). */
export const levelModes: Readonly<Record<Level, Mode>> = {
  1: "major",
  2: "minor",
  3: "dominant7",
  4: "diminished",
  5: "augmented",
};

export interface Lesson {
  readonly id: number;
  readonly playableNotes: readonly NoteName[];
  readonly octaves: OctaveSpread;
}

const allNotes: readonly NoteName[] = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"];

/** The same six lessons serve every level. */
export const lessons: readonly Lesson[] = [
  { id: 1, playableNotes: ["Do", "Mi", "Sol", "HighDo"], octaves: 1 },
  { id: 2, playableNotes: ["Do", "Mi", "Fa", "Sol", "HighDo"], octaves: 1 },
  { id: 3, playableNotes: ["Do", "Mi", "Fa", "Sol", "La", "Si", "HighDo"], octaves: 1 },
  { id: 4, playableNotes: allNotes, octaves: 1 },
  { id: 5, playableNotes: allNotes, octaves: 3 },
  { id: 6, playableNotes: allNotes, octaves: "all" },
];

export const levelCount = levels.length;
export const lessonCount = lessons.length;

function isLevel(level: number): level is Level {
  return Number.isInteger(level) && level >= 1 && level <= levelCount;
}

export function modeOfLevel(level: number): Mode {
  return isLevel(level) ? levelModes[level] : "major";
}

export function levelOfMode(mode: string): Level {
  return levels.find((level) => levelModes[level] === mode) ?? 1;
}

export function lessonById(id: number): Lesson {
  return lessons.find((lesson) => lesson.id === id) ?? lessons[0];
}

/** "2-3" is lesson 3 of level 2. */
export function lessonKey(level: number, lesson: number): string {
  return `${level}-${lesson}`;
}

/**
 * The notes a question may be answered with: the lesson's own, and any asked note it lacks. A practice
 * run asks only its pool, but every note of the lesson stays a possible answer, so the notes must
 * still be told apart.
 */
export function answerNotes(lesson: Lesson, askedNotes: readonly NoteName[]): NoteName[] {
  return allNotes.filter((note) => lesson.playableNotes.includes(note) || askedNotes.includes(note));
}

export function isNoteButtonActive(
  button: NoteButton,
  lesson: { readonly playableNotes: readonly NoteName[] },
  mode: Mode = "major",
): boolean {
  const degree: NoteName = button.number === 8 ? "HighDo" : button.note;
  return lesson.playableNotes.includes(degree) && !isExcludedNote(degree, mode);
}

/** A logged-in user opens a lesson by mastering the one before it; lesson 1 follows the previous level's last. */
export function isLessonUnlocked(
  level: number,
  lesson: number,
  loggedIn: boolean,
  masteredLessons: ReadonlySet<string>,
): boolean {
  if (!loggedIn) return true;
  if (level === 1 && lesson === 1) return true;
  if (lesson > 1) return masteredLessons.has(lessonKey(level, lesson - 1));
  return masteredLessons.has(lessonKey(level - 1, lessonCount));
}

/** The lesson that mastering this one unlocks; none after the last lesson of the last level. */
export function followingLesson(level: number, lesson: number): { level: number; lesson: number } | null {
  if (lesson < lessonCount) return { level, lesson: lesson + 1 };
  if (level < levelCount) return { level: level + 1, lesson: 1 };
  return null;
}

/** The part of the progress report that lesson mastery reads. */
export interface LessonMasteryReport {
  readonly summaryByLesson?: ReadonlyArray<{
    readonly mode: string;
    readonly lesson?: number | null;
    readonly mastered?: boolean;
  }> | null;
}

/**
 * Whether an answer of the progress query can be read for mastery: an object whose lesson list, when
 * present, holds only records. Anything else is treated like a failed read.
 */
export function isMasteryReport(report: unknown): report is LessonMasteryReport {
  if (typeof report !== "object" || report === null || Array.isArray(report)) return false;
  const list = (report as { summaryByLesson?: unknown }).summaryByLesson;
  if (list === undefined || list === null) return true;
  return Array.isArray(list) && list.every((entry) => typeof entry === "object" && entry !== null);
}

export function buildMasteredLessons(loggedIn: boolean, report: LessonMasteryReport): Set<string> {
  const mastered = new Set<string>();
  if (!loggedIn) return mastered;
  for (const entry of report.summaryByLesson ?? []) {
    if (entry.lesson !== undefined && entry.lesson !== null && entry.mastered === true) {
      mastered.add(lessonKey(levelOfMode(entry.mode), entry.lesson));
    }
  }
  return mastered;
}
