import { describe, expect, it } from "vitest";
import { lessonRating, modeRatings, overallRating, ratingLabelKey, ratingOfPercentage } from "./rating";

describe("ratingOfPercentage", () => {
  it.each([
    [95, "mastered"],
    [100, "mastered"],
    [94.9, "keepTraining"],
    [70, "keepTraining"],
    [69.9, "novice"],
    [0, "novice"],
  ])("%d %% is %s", (percentage, rating) => {
    expect(ratingOfPercentage(percentage)).toBe(rating);
  });
});

describe("lessonRating", () => {
  it("a lesson the server counts as mastered is mastered at 60 %", () => {
    expect(lessonRating({ mastered: true, successPercentage: 60 })).toBe("mastered");
    expect(lessonRating({ mastered: false, successPercentage: 60 })).toBe("novice");
  });
});

describe("modeRatings", () => {
  it("the later entry of a mode decides", () => {
    const ratings = modeRatings([
      { mode: "major", successPercentage: 100 },
      { mode: "minor", successPercentage: 80 },
      { mode: "major", successPercentage: 10 },
    ]);
    expect(ratings.get("major")).toBe("novice");
    expect(ratings.get("minor")).toBe("keepTraining");
  });
});

const levels = (...entries: Array<[number, number]>) =>
  entries.map(([level, successPercentage]) => ({ level, successPercentage }));

describe("overallRating", () => {
  it.each([
    ["four mastered levels and no fifth", levels([1, 100], [2, 100], [3, 100], [4, 100]), "keepTraining"],
    ["all five mastered, level 5 at 95", levels([1, 100], [2, 100], [3, 100], [4, 100], [5, 95]), "mastered"],
    ["a single novice level", levels([1, 100], [2, 50], [3, 90]), "novice"],
    ["no levels", levels(), "noData"],
    ["only levels outside 1 to 5", levels([0, 10], [6, 10]), "noData"],
    [
      "levels outside 1 to 5 do not count towards five",
      levels([1, 99], [2, 99], [3, 99], [4, 99], [6, 99]),
      "keepTraining",
    ],
    ["a later entry of a level replaces the earlier", levels([1, 10], [1, 80]), "keepTraining"],
  ])("%s", (_name, summary, rating) => {
    expect(overallRating(summary)).toBe(rating);
  });
});

describe("ratingLabelKey", () => {
  it("labels an unknown rating as no data", () => {
    expect(ratingLabelKey("keepTraining")).toBe("ratingKeepTraining");
    expect(ratingLabelKey("excellent")).toBe("ratingNoData");
  });
});
