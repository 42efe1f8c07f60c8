// How the progress report's percentages turn into the ratings its badges show.
import type { StringKey } from "../../i18n";

export type Rating = "mastered" | "keepTraining" | "novice" | "noData";

export const masteredFrom = 95;
export const keepTrainingFrom = 70;

export function ratingOfPercentage(percentage: number): Rating {
  // Not a figure at all (a malformed entry) says nothing about the user.
  if (typeof percentage !== "number" || Number.isNaN(percentage)) return "noData";
  if (percentage >= masteredFrom) return "mastered";
  if (percentage < keepTrainingFrom) return "novice";
  return "keepTraining";
}

/** A lesson the server counts as mastered stays mastered, whatever its current percentage. */
export function lessonRating(entry: { mastered?: boolean | null; successPercentage: number }): Rating {
  return entry.mastered === true ? "mastered" : ratingOfPercentage(entry.successPercentage);
}

/** Per mode name; when a mode comes twice, the later entry decides for both rows. */
export function modeRatings(
  entries: ReadonlyArray<{ mode: string; successPercentage: number }>,
): Map<string, Rating> {
  const ratings = new Map<string, Rating>();
  for (const entry of entries) ratings.set(entry.mode, ratingOfPercentage(entry.successPercentage));
  return ratings;
}

const overallLevels = [1, 2, 3, 4, 5];

/** Mastered only when all five levels are; one novice level makes the whole novice. */
export function overallRating(summary: ReadonlyArray<{ level: number; successPercentage: number }>): Rating {
  const byLevel = new Map<number, Rating>();
  for (const entry of summary) byLevel.set(entry.level, ratingOfPercentage(entry.successPercentage));
  const rated = overallLevels.flatMap((level) => {
    const rating = byLevel.get(level);
    return rating === undefined ? [] : [rating];
  });
  if (rated.length === overallLevels.length && rated.every((r) => r === "mastered")) return "mastered";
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
