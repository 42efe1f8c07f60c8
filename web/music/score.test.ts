import { describe, expect, it } from "vitest";
import { percentCorrect } from "./score";

describe("percentCorrect", () => {
  it.each([
    [0, 0, 0],
    [0, 5, 0],
    [1, 8, 13],
    [2, 3, 67],
    [1, 3, 33],
    [5, 5, 100],
    [7, 200, 4],
  ])("%i of %i is %i%%", (correct, attempts, percent) => {
    expect(percentCorrect(correct, attempts)).toBe(percent);
  });
});
