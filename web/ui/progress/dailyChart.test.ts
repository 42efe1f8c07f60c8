import { describe, expect, it } from "vitest";
import type { DailyEntry } from "../../api";
import { chartGeometry, chartLessons, dailyEntries, dailySeries, localDate, roundedTop } from "./dailyChart";

const day = (date: string, mode: string, lesson: number, exercises: number, correct: number) =>
  ({ date, mode, lesson, exercises, correct, avgResponseTimeMs: null }) as DailyEntry;

const fixture: DailyEntry[] = [
  day("2024-03-10", "major", 1, 10, 8),
  day("2024-03-10", "minor", 2, 10, 10),
  day("2024-03-15", "major", 1, 4, 1),
  day("2024-03-20", "unspecified", 1, 6, 6),
];

describe("dailySeries", () => {
  it("sums every lesson per day, oldest first", () => {
    expect(dailySeries([...fixture].reverse(), null)).toEqual([
      { date: "2024-03-10", exercises: 20, correct: 18, successPercentage: 90 },
      { date: "2024-03-15", exercises: 4, correct: 1, successPercentage: 25 },
      { date: "2024-03-20", exercises: 6, correct: 6, successPercentage: 100 },
    ]);
  });

  it("keeps the chosen lesson only", () => {
    expect(dailySeries(fixture, "major|1").map((p) => [p.date, p.successPercentage])).toEqual([
      ["2024-03-10", 80],
      ["2024-03-15", 25],
    ]);
  });
});

describe("chartLessons", () => {
  it("lists each lesson once, in level order, results without a mode last", () => {
    const lessons = chartLessons([day("2024-01-01", "minor", 3, 1, 1), ...fixture]);
    expect(lessons.map((l) => l.id)).toEqual(["major|1", "minor|2", "minor|3", "unspecified|1"]);
  });
});

describe("dailyEntries", () => {
  it("keeps only entries that can be drawn", () => {
    const good = day("2024-03-10", "major", 1, 3, 2);
    const answer = {
      days: [
        good,
        null,
        { ...good, date: "10/03/2024" },
        { ...good, exercises: 0, correct: 0 },
        { ...good, correct: 4 },
        { ...good, lesson: "1" },
        { ...good, mode: null },
      ],
    };
    expect(dailyEntries(answer)).toEqual([good]);
    expect(dailyEntries({ days: null })).toEqual([]);
    expect(dailyEntries(undefined)).toEqual([]);
  });
});

describe("chartGeometry", () => {
  it("places bars and line points on one slot per day, at least two weeks wide", () => {
    // 03-07 to 03-20: 14 slots of 564 / 14 units; bars on a 0-20 scale, the line on 0-100 %.
    const g = chartGeometry(dailySeries(fixture, null), "2024-03-20");
    expect(g.bars).toEqual([
      { date: "2024-03-10", x: 169, y: 12, width: 24, height: 180 },
      { date: "2024-03-15", x: 370.4, y: 156, width: 24, height: 36 },
      { date: "2024-03-20", x: 571.9, y: 138, width: 24, height: 54 },
    ]);
    expect(g.points).toBe("181,30 382.4,147 583.9,12");
    expect(g.rateTicks).toEqual([
      { label: "0%", y: 192 },
      { label: "50%", y: 102 },
      { label: "100%", y: 12 },
    ]);
    expect(g.countTicks.map((t) => t.label)).toEqual(["0", "10", "20"]);
    expect(g.dateTicks.map((t) => t.date)).toEqual(["2024-03-07", "2024-03-20"]);
    expect([g.firstDay, g.lastDay]).toEqual(["2024-03-07", "2024-03-20"]);
  });

  it("spans at most the last 180 days and leaves out anything older", () => {
    const g = chartGeometry(
      [
        { date: "2023-06-01", exercises: 50, correct: 50, successPercentage: 100 },
        { date: "2024-03-20", exercises: 5, correct: 0, successPercentage: 0 },
      ],
      "2024-03-20",
    );
    expect(g.firstDay).toBe("2023-09-23");
    expect(g.line).toEqual([{ date: "2024-03-20", x: 602.4, y: 192 }]);
    expect(g.bars).toHaveLength(1);
  });

  it("draws nothing for an empty series", () => {
    const g = chartGeometry([], "2024-03-20");
    expect([g.bars, g.line, g.points]).toEqual([[], [], ""]);
  });
});

describe("axis helpers", () => {
  it.each([
    [0, 1],
    [1, 1],
    [3, 4],
    [12, 20],
    [49, 60],
    [60, 60],
    [61, 80],
    [730, 800],
    [900, 1000],
  ])("rounds a top of %i exercises up to %i", (value, top) => {
    expect(roundedTop(value)).toBe(top);
  });

  it("names the local date as the server does", () => {
    expect(localDate(new Date(2024, 0, 9, 23, 59))).toBe("2024-01-09");
  });
});
