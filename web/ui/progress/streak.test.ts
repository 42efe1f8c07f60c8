import { describe, expect, it } from "vitest";
import type { DailyEntry } from "../../api";
import { goalStreaks, nextDate } from "./streak";

/** A day's answers, split over two lessons as the daily figures give them. */
function day(date: string, exercises: number): DailyEntry[] {
  const first = Math.ceil(exercises / 2);
  return [
    { date, mode: "major", lesson: 1, exercises: first, correct: first, avgResponseTimeMs: 1500 },
    { date, mode: "minor", lesson: 2, exercises: exercises - first, correct: 0, avgResponseTimeMs: null },
  ];
}

describe("goalStreaks", () => {
  it("counts calendar days, across a clock change and the ends of months and years", () => {
    // Europe's clocks go forward on 29 March 2026 and back on 25 October: days of 23 and 25 hours.
    expect(["2026-03-28", "2026-03-29", "2026-10-25", "2025-12-31", "2024-02-28"].map(nextDate)).toEqual([
      "2026-03-29",
      "2026-03-30",
      "2026-10-26",
      "2026-01-01",
      "2024-02-29",
    ]);
    const spring = ["2026-03-27", "2026-03-28", "2026-03-29", "2026-03-30", "2026-03-31", "2026-04-01"];
    const entries = spring.flatMap((date) => day(date, 20));
    expect(goalStreaks(entries, 20, "2026-04-01")).toEqual({ current: 6, longest: 6 });
  });

  it("breaks at a missed day or one below the goal, and keeps the longest run", () => {
    const entries = [
      ...day("2026-10-20", 25),
      ...day("2026-10-21", 20),
      ...day("2026-10-22", 30),
      // 23 October missed; 24 October below the goal
      ...day("2026-10-24", 19),
      ...day("2026-10-25", 20),
      ...day("2026-10-26", 21),
    ];
    expect(goalStreaks(entries, 20, "2026-10-26")).toEqual({ current: 2, longest: 3 });
    // Today not met yet: the run up to yesterday still counts.
    expect(goalStreaks(entries, 20, "2026-10-27")).toEqual({ current: 2, longest: 3 });
    // A day without meeting it ends it.
    expect(goalStreaks(entries, 20, "2026-10-28")).toEqual({ current: 0, longest: 3 });
    // A smaller goal joins the 24th in, the missed 23rd still splits.
    expect(goalStreaks(entries, 10, "2026-10-26")).toEqual({ current: 3, longest: 3 });
  });

  it("after a move to a zone ahead, the days as the figures now give them", () => {
    // The figures are asked in the current offset: a trip east can leave a day with few answers
    // (its evening became the next morning) and another with two sessions.
    const entries = [...day("2026-06-01", 20), ...day("2026-06-02", 8), ...day("2026-06-03", 40)];
    expect(goalStreaks(entries, 20, "2026-06-03")).toEqual({ current: 1, longest: 1 });
    expect(goalStreaks(entries, 8, "2026-06-03")).toEqual({ current: 3, longest: 3 });
  });

  it("has nothing to count with the goal off", () => {
    expect(goalStreaks(day("2026-06-01", 50), 0, "2026-06-01")).toEqual({ current: 0, longest: 0 });
    expect(goalStreaks([], 20, "2026-06-01")).toEqual({ current: 0, longest: 0 });
  });
});
