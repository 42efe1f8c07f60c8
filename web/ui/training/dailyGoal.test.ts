import { describe, expect, it } from "vitest";
import { StringTable } from "../../i18n";
import { goalFill, goalText, todayCount } from "./dailyGoal";

describe("the daily goal bar", () => {
  it("reads today's count against the goal in every language", () => {
    expect(goalText(StringTable.dailyGoalToday.en, 12, 20)).toBe("12 / 20 today");
    expect(goalText(StringTable.dailyGoalToday.it, 0, 5)).toBe("0 / 5 oggi");
    expect(goalText(StringTable.dailyGoalToday.pt, 31, 30)).toBe("31 / 30 hoje");
  });

  it("fills in proportion and stays full past the goal", () => {
    expect([0, 5, 20, 35].map((count) => goalFill(count, 20))).toEqual([0, 0.25, 1, 1]);
    expect(goalFill(3, 0)).toBe(0);
  });

  it("counts today's exercises over every lesson, and no other day's", () => {
    const entry = (date: string, exercises: number) => ({
      date,
      mode: "major" as const,
      lesson: 1,
      exercises,
      correct: 0,
      avgResponseTimeMs: null,
    });
    expect(
      todayCount([entry("2026-06-01", 4), entry("2026-06-02", 7), entry("2026-06-02", 5)], "2026-06-02"),
    ).toBe(12);
  });
});
