import { describe, expect, it } from "vitest";
import { isExcludedNote, noteMidi, noteOrder, scaleUpTo, tonicMidi } from "./pitch";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

describe("MIDI numbers", () => {
  it("counts the degrees of C major from C3", () => {
    expect(noteOrder.map((note) => noteMidi(note, "C", "major", "C3"))).toEqual([
      48, 50, 52, 53, 55, 57, 59, 60,
    ]);
  });

  it.each<[NoteName, KeyName, Mode, OctaveReference, number]>([
    ["Do", "Db", "major", "C3", 49],
    ["HighDo", "B", "major", "C4", 83],
    ["Mi", "A", "minor", "C4", 72],
    ["Re", "C", "augmented", "C3", 51],
    ["La", "C", "augmented", "C3", 56],
    ["Si", "G", "dominant7", "C3", 65],
    ["HighDo", "C", "minor", "C3", 60],
  ])("%s in %s %s from %s is %i", (note, key, mode, ref, midi) => {
    expect(noteMidi(note, key, mode, ref)).toBe(midi);
  });

  it("defaults to major and C3", () => {
    expect(noteMidi("Si", "C")).toBe(59);
    expect(tonicMidi("B")).toBe(59);
    expect(tonicMidi("B", "C4")).toBe(71);
  });
});

describe("excluded notes and scales", () => {
  it("excludes only Fa in augmented, and never Do or HighDo", () => {
    const modes: Mode[] = ["major", "minor", "dominant7", "augmented", "diminished"];
    const excluded = modes.flatMap((mode) =>
      noteOrder.filter((note) => isExcludedNote(note, mode)).map((note) => `${mode}:${note}`),
    );
    expect(excluded).toEqual(["augmented:Fa"]);
  });

  it.each<[Mode, NoteName, NoteName[]]>([
    ["augmented", "Sol", ["Do", "Re", "Mi", "Sol"]],
    ["major", "HighDo", ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"]],
    ["major", "Do", ["Do"]],
    ["augmented", "Fa", ["Do", "Re", "Mi"]],
  ])("scaleUpTo(%s, %s)", (mode, note, scale) => {
    expect(scaleUpTo(mode, note)).toEqual(scale);
  });

  it("gives an empty scale for a note outside the note order", () => {
    expect(scaleUpTo("major", "Ti" as NoteName)).toEqual([]);
  });
});
