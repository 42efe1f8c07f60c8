import { describe, expect, it } from "vitest";
import { resolutionNotes } from "./resolution";
import type { Mode, NoteName } from "../shared/musicTypes";

describe("resolutionNotes", () => {
  it.each<[Mode, NoteName, NoteName[]]>([
    ["major", "Do", []],
    ["major", "Re", ["Re", "Do"]],
    ["major", "Mi", ["Mi", "Re", "Do"]],
    ["major", "Fa", ["Fa", "Mi", "Re", "Do"]],
    ["major", "Sol", ["Sol", "La", "Si", "HighDo"]],
    ["major", "La", ["La", "Si", "HighDo"]],
    ["major", "Si", ["Si", "HighDo"]],
    ["major", "HighDo", []],
    // Fa does not exist in augmented: the walk steps over it, and it is never a question.
    ["augmented", "Mi", ["Mi", "Re", "Do"]],
    ["augmented", "Sol", ["Sol", "La", "Si", "HighDo"]],
    ["augmented", "Fa", []],
    // The other modes alter degrees without removing any, so the walk is the same.
    ["minor", "Fa", ["Fa", "Mi", "Re", "Do"]],
    ["dominant7", "La", ["La", "Si", "HighDo"]],
    ["diminished", "Re", ["Re", "Do"]],
  ])("in %s, %s resolves as %j", (mode, note, expected) => {
    expect(resolutionNotes(mode, note)).toEqual(expected);
  });
});
