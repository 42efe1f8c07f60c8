import { describe, expect, it } from "vitest";
import { lessonById } from "./curriculum";
import { pickQuestionNote } from "./questions";
import type { NoteName } from "../shared/musicTypes";
import { maxWeakNoteRatio, recentErrorRates, weakNoteWeights } from "./weakNotes";

const entry = (note: string, answers: unknown, errors: unknown, mode = "major", lesson = 1) => ({
  mode,
  lesson,
  note,
  answers,
  errors,
});

describe("recentErrorRates", () => {
  it("reads the counts of the asked mode and lesson only, skipping what is not a count", () => {
    const rates = recentErrorRates(
      [
        entry("Mi", 10, 5),
        entry("Sol", 4, 0),
        entry("HighDo", 2, 7), // more errors than answers: as bad as it gets
        entry("Re", 10, 9, "minor"),
        entry("La", 10, 9, "major", 2),
        entry("Fa", 0, 0),
        entry("Si", "10", 3),
        entry("Ti", 10, 3),
        null,
        entry("Do", 8, -1),
      ],
      "major",
      1,
    );
    expect([...rates]).toEqual([
      ["Mi", 0.5],
      ["Sol", 0],
      ["HighDo", 1],
      ["Do", 0],
    ]);
  });

  it.each([undefined, null, {}, "Mi"])("gives nothing for a report field of %j", (field) => {
    expect(recentErrorRates(field, "major", 1).size).toBe(0);
  });
});

describe("weakNoteWeights", () => {
  it.each<[string, Partial<Record<NoteName, number>>, number[]]>([
    ["no data: all alike", {}, [1, 1, 1]],
    ["never missed: all alike", { Mi: 0, Sol: 0, HighDo: 0 }, [1, 1, 1]],
    ["half missed", { Mi: 0.5 }, [2, 1, 1]],
    ["always missed, at the cap", { Mi: 1, Sol: 0.25 }, [3, 1.5, 1]],
    ["all always missed: alike again", { Mi: 1, Sol: 1, HighDo: 1 }, [3, 3, 3]],
  ])("%s", (_, rates, expected) => {
    const weights = weakNoteWeights(["Mi", "Sol", "HighDo"], new Map(Object.entries(rates)) as never);
    expect(weights).toEqual(expected);
    expect(Math.max(...weights) / Math.min(...weights)).toBeLessThanOrEqual(maxWeakNoteRatio);
  });
});

describe("pickQuestionNote with error rates", () => {
  // Draws at the middle of 600 equal slices, clear of every boundary.
  const sweep = Array.from({ length: 600 }, (_, i) => (i + 0.5) / 600);
  const shares = (previous: NoteName | null, rates: Map<NoteName, number>) => {
    const counts = new Map<NoteName | null, number>();
    for (const u of sweep) {
      const note = pickQuestionNote(lessonById(1), "major", previous, () => u, rates);
      counts.set(note, (counts.get(note) ?? 0) + 1);
    }
    return Object.fromEntries(counts);
  };

  it.each<[NoteName | null, [NoteName, number][], Record<string, number>]>([
    // After Do: Mi weighs 3, Sol 1, HighDo 2; Do, the weakest of all, is still not repeated.
    [
      "Do",
      [
        ["Do", 1],
        ["Mi", 1],
        ["HighDo", 0.5],
      ],
      { Mi: 300, Sol: 100, HighDo: 200 },
    ],
    // A note without data keeps weight 1 and is never left out.
    [null, [["Sol", 1]], { Do: 100, Mi: 100, Sol: 300, HighDo: 100 }],
    // Rates that weigh every candidate alike draw exactly as without focus.
    ["Sol", [["Sol", 1]], { Do: 200, Mi: 200, HighDo: 200 }],
  ])("after %s with rates %j the draws fall %j", (previous, rates, expected) => {
    expect(shares(previous, new Map(rates))).toEqual(expected);
  });

  it("gives the same note for the same draw", () => {
    const rates = new Map<NoteName, number>([["Mi", 0.8]]);
    const picks = [0.1, 0.55, 0.9].map((u) => pickQuestionNote(lessonById(1), "major", null, () => u, rates));
    const again = [0.1, 0.55, 0.9].map((u) => pickQuestionNote(lessonById(1), "major", null, () => u, rates));
    expect(picks).toEqual(["Do", "Mi", "HighDo"]);
    expect(again).toEqual(picks);
  });
});
