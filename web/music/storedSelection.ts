// The remembered level and lesson, kept while the page's origin stays the same.
import { lessonCount, levelCount } from "./curriculum";
import {
  browserStorage,
  isRecord,
  readStoredJson,
  writeStoredJson,
  type KeyValueStorage,
} from "../storage/localStorage";

export interface LevelLessonSelection {
  readonly level: number;
  readonly lesson: number;
}

export const levelLessonStorageKey = "ear-training-level-lesson";

function integerWithin(value: unknown, max: number): number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= max ? value : 1;
}

/** Null when nothing usable is stored; an out-of-range field falls back to 1 on its own. */
export function loadLevelLessonSelection(
  storage: KeyValueStorage = browserStorage,
): LevelLessonSelection | null {
  const stored = readStoredJson(storage, levelLessonStorageKey);
  if (stored === undefined || stored === null) return null;
  const fields = isRecord(stored) ? stored : {};
  return {
    level: integerWithin(fields.level, levelCount),
    lesson: integerWithin(fields.lesson, lessonCount),
  };
}

export function saveLevelLessonSelection(
  selection: LevelLessonSelection,
  storage: KeyValueStorage = browserStorage,
): void {
  writeStoredJson(storage, levelLessonStorageKey, { level: selection.level, lesson: selection.lesson });
}
