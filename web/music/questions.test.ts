import { describe, expect, it } from "vitest";
import { lessonById } from "./curriculum";
import { pickQuestionNote, randomOctaveShift } from "./questions";
import { drawFor } from "./testing/fakes";
import type { NoteName } from "../shared/musicTypes";

/** Every draw from [0, 1) in fine steps, to see the whole range of a choice. */
const sweep = Array.from({ length: 700 }, (_, i) => i / 700);

function outcomes<T>(choose: (u: number) => T): Map<T, number> {
  const counts = new Map<T, number>();
  for (const u of sweep) {
    const value = choose(u);
    counts.set(value, (counts.get(value) ?? 0) + 1);
  }
  return counts;
}

describe("randomOctaveShift", () => {
  it("never shifts a one-octave lesson", () => {
    expect([...outcomes((u) => randomOctaveShift(1, () => u)).keys()]).toEqual([0]);
  });

  it("gives each of the seven shifts of 'all' an equal share of the draws", () => {
    const counts = outcomes((u) => randomOctaveShift("all", () => u));
    expect([...counts.keys()]).toEqual([-3, -2, -1, 0, 1, 2, 3]);
    expect(new Set(counts.values())).toEqual(new Set([100]));
  });

  it("stays in range for a source that returns 1", () => {
    expect(randomOctaveShift(5, () => 1)).toBe(2);
  });
});

describe("pickQuestionNote", () => {
  const notesDrawn = (
    lesson: { playableNotes: readonly NoteName[] },
    mode: "major" | "augmented",
    previous: NoteName | null,
  ) => [...outcomes((u) => pickQuestionNote(lesson, mode, previous, () => u)).keys()];

  it("avoids the previous note in lesson 1", () => {
    expect(notesDrawn(lessonById(1), "major", "Do")).toEqual(["Mi", "Sol", "HighDo"]);
  });

  it("asks a single-note pool every time", () => {
    expect(notesDrawn({ playableNotes: ["Re"] }, "major", "Re")).toEqual(["Re"]);
  });

  it("never asks Fa in augmented", () => {
    expect(notesDrawn(lessonById(2), "augmented", null)).toEqual(["Do", "Mi", "Sol", "HighDo"]);
  });

  it("keeps the only note left after exclusions even when it repeats", () => {
    expect(notesDrawn({ playableNotes: ["Fa", "Sol"] }, "augmented", "Sol")).toEqual(["Sol"]);
  });

  it("has no note when the mode excludes them all", () => {
    expect(pickQuestionNote({ playableNotes: ["Fa"] }, "augmented", null, () => 0)).toBeNull();
  });

  it("draws by index in lesson order", () => {
    expect(pickQuestionNote(lessonById(4), "major", null, () => drawFor(4, 8))).toBe("Sol");
  });
});
