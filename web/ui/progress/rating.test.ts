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
  it.each([
    [true, 60, "mastered"],
    // 100 % over three answers is not yet mastery: the next lesson stays locked.
    [false, 100, "keepTraining"],
    [false, 95, "keepTraining"],
    [false, 80, "keepTraining"],
    [false, 60, "novice"],
  ])("mastered %s, at %d percent: %s", (mastered, successPercentage, rating) => {
    expect(lessonRating({ mastered, successPercentage })).toBe(rating);
  });
});

/** The lesson entries of modes whose lessons 1 to `upTo` are mastered. */
const masteredUpTo = (...modes: Array<[string, number]>) =>
  modes.flatMap(([mode, upTo]) =>
    [1, 2, 3, 4, 5, 6].map((lesson) => ({ mode, lesson, mastered: lesson <= upTo })),
  );

describe("modeRatings", () => {
  it("the later entry of a mode decides", () => {
    const ratings = modeRatings(
      [
        { mode: "major", successPercentage: 100 },
        { mode: "minor", successPercentage: 80 },
        { mode: "major", successPercentage: 10 },
      ],
      [],
    );
    expect(ratings.get("major")).toBe("novice");
    expect(ratings.get("minor")).toBe("keepTraining");
  });

  it("rates a mode mastered only when all six of its lessons are", () => {
    const ratings = modeRatings(
      [
        { mode: "major", successPercentage: 90 },
        { mode: "minor", successPercentage: 100 },
        { mode: "dominant7", successPercentage: 50 },
      ],
      masteredUpTo(["major", 6], ["minor", 5], ["dominant7", 6]),
    );
    expect(Object.fromEntries(ratings)).toEqual({
      major: "mastered",
      minor: "keepTraining",
      dominant7: "mastered",
    });
  });
});

const levels = (...entries: Array<[number, number]>) =>
  entries.map(([level, successPercentage]) => ({ level, successPercentage }));
const allModes = ["major", "minor", "dominant7", "diminished", "augmented"] as const;

describe("overallRating", () => {
  it.each([
    ["four mastered levels and no fifth", levels([1, 100], [2, 100], [3, 100], [4, 100]), "keepTraining"],
    ["five levels at 95 % or more", levels([1, 100], [2, 100], [3, 100], [4, 100], [5, 95]), "keepTraining"],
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
    expect(overallRating(summary, [])).toBe(rating);
  });

  it.each([
    ["every lesson of every mode mastered", 6, "mastered"],
    ["one lesson of augmented not mastered", 5, "keepTraining"],
  ] as const)("with %s", (_, augmentedUpTo, rating) => {
    const lessonEntries = masteredUpTo(
      ...allModes.map((mode): [string, number] => [mode, mode === "augmented" ? augmentedUpTo : 6]),
    );
    const summary = levels([1, 80], [2, 100], [3, 100], [4, 100], [5, 90]);
    expect(overallRating(summary, lessonEntries)).toBe(rating);
  });
});

describe("ratingLabelKey", () => {
  it("labels an unknown rating as no data", () => {
    expect(ratingLabelKey("keepTraining")).toBe("ratingKeepTraining");
    expect(ratingLabelKey("excellent")).toBe("ratingNoData");
  });
});
