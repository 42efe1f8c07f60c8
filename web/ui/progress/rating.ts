// How the progress report's percentages turn into the ratings its badges show.
import type { StringKey } from "../../i18n";
import { lessons, levels, modeOfLevel } from "../../music";

export type Rating = "mastered" | "keepTraining" | "novice" | "noData";

const masteredFrom = 95;
const keepTrainingFrom = 70;

export function ratingOfPercentage(percentage: number): Rating {
  // Not a figure at all (a malformed entry) says nothing about the user.
  if (typeof percentage !== "number" || Number.isNaN(percentage)) return "noData";
  if (percentage >= masteredFrom) return "mastered";
  if (percentage < keepTrainingFrom) return "novice";
  return "keepTraining";
}

/** Without the server's mastery a figure rates at best "keepTraining": a high rate over a few answers is not mastery. */
function withoutMastery(rating: Rating): Rating {
  return rating === "mastered" ? "keepTraining" : rating;
}

/** Mastered exactly when the server counts the lesson as mastered, whatever its current percentage. */
export function lessonRating(entry: { mastered?: boolean | null; successPercentage: number }): Rating {
  return entry.mastered === true ? "mastered" : withoutMastery(ratingOfPercentage(entry.successPercentage));
}

type LessonEntries = ReadonlyArray<{ mode: string; lesson?: number | null; mastered?: boolean | null }>;

/** The modes all of whose lessons the server counts as mastered. */
function masteredModes(lessonEntries: LessonEntries): Set<string> {
  const mastered = new Map<string, Set<number>>();
  for (const entry of lessonEntries) {
    if (entry.mastered !== true || typeof entry.lesson !== "number") continue;
    const set = mastered.get(entry.mode) ?? new Set<number>();
    set.add(entry.lesson);
    mastered.set(entry.mode, set);
  }
  const complete = new Set<string>();
  for (const [mode, set] of mastered) {
    if (lessons.every((lesson) => set.has(lesson.id))) complete.add(mode);
  }
  return complete;
}

function ratingOfMode(mode: string, percentage: number, mastered: ReadonlySet<string>): Rating {
  const rating = ratingOfPercentage(percentage);
  if (rating === "noData") return rating;
  return mastered.has(mode) ? "mastered" : withoutMastery(rating);
}

/**
 * Per mode name, by its percentage, and "mastered" only when every lesson of the mode is mastered;
 * when a mode comes twice, the later entry decides for both rows.
 */
export function modeRatings(
  entries: ReadonlyArray<{ mode: string; successPercentage: number }>,
  lessonEntries: LessonEntries,
): Map<string, Rating> {
  const mastered = masteredModes(lessonEntries);
  const ratings = new Map<string, Rating>();
  for (const entry of entries)
    ratings.set(entry.mode, ratingOfMode(entry.mode, entry.successPercentage, mastered));
  return ratings;
}

/**
 * Mastered only when all five levels are, each by the mastery of all its lessons; one novice level
 * makes the whole novice.
 */
export function overallRating(
  summary: ReadonlyArray<{ level: number; successPercentage: number }>,
  lessonEntries: LessonEntries,
): Rating {
  const mastered = masteredModes(lessonEntries);
  const byLevel = new Map<number, Rating>();
  for (const entry of summary) {
    byLevel.set(entry.level, ratingOfMode(modeOfLevel(entry.level), entry.successPercentage, mastered));
  }
  const rated = levels.flatMap((level) => {
    const rating = byLevel.get(level);
    return rating === undefined ? [] : [rating];
  });
  if (rated.length === levels.length && rated.every((r) => r === "mastered")) return "mastered";
  if (rated.length === 0) return "noData";
  if (rated.includes("novice")) return "novice";
  return "keepTraining";
}

const labels: Readonly<Record<Rating, StringKey>> = {
  mastered: "ratingMastered",
  keepTraining: "ratingKeepTraining",
  novice: "ratingNovice",
  noData: "ratingNoData",
};

/** Any other value reads, and is coloured, as no data. */
export function ratingOrNoData(value: string): Rating {
  return Object.hasOwn(labels, value) ? (value as Rating) : "noData";
}

export function ratingLabelKey(rating: string): StringKey {
  return labels[ratingOrNoData(rating)];
}
