import { describe, expect, it } from "vitest";
import { audibleOctaveShifts, lessonRange } from "./audibleRange";
import { lessonById } from "./curriculum";
import { isExcludedNote, keySemitones, noteMidi, noteOrder, octaveShiftSets, scaleUpTo } from "./pitch";
import { randomOctaveShift } from "./questions";
import { resolutionNotes } from "./resolution";
import type { KeyName, Mode, NoteName, OctaveReference, OctaveSpread } from "../shared/musicTypes";

const keys = Object.keys(keySemitones) as KeyName[];
const modes: Mode[] = ["major", "minor", "dominant7", "augmented", "diminished"];
const references: OctaveReference[] = ["C3", "C4"];
const spreads: OctaveSpread[] = [1, 3, 5, "all"];

/** Every note the engine can play for a question: the note and its replays, the demo, the scale, the resolution. */
function playedMidis(
  note: NoteName,
  key: KeyName,
  mode: Mode,
  ref: OctaveReference,
  shift: number,
): number[] {
  const played = [note, "Do" as NoteName, ...scaleUpTo(mode, note), ...resolutionNotes(mode, note)];
  return played.map((n) => noteMidi(n, key, mode, ref) + 12 * shift);
}

describe("octave shifts of a question", () => {
  it("keep exactly the shifts under which every note it plays lies within C2–C7, and always 0", () => {
    for (const key of keys)
      for (const mode of modes)
        for (const octaveReference of references)
          for (const note of noteOrder.filter((n) => !isExcludedNote(n, mode)))
            for (const spread of spreads) {
              const question = { note, key, mode, octaveReference };
              const audible = octaveShiftSets[spread].filter(
                (shift) =>
                  shift === 0 ||
                  playedMidis(note, key, mode, octaveReference, shift).every((m) => m >= 36 && m <= 96),
              );
              const where = `${key} ${mode} ${octaveReference} ${note} ${spread}`;
              expect(audibleOctaveShifts(spread, question), where).toEqual(audible);
              expect(playedMidis(note, key, mode, octaveReference, 0).every((m) => m >= 36 && m <= 96)).toBe(
                true,
              );
            }
  });

  it.each<[KeyName, Mode, OctaveReference, NoteName, OctaveSpread, number[]]>([
    // Shifted three octaves down from C3 the notes would sound from C0; only one octave down is heard.
    ["C", "major", "C3", "Sol", "all", [-1, 0, 1, 2, 3]],
    ["C", "major", "C3", "Do", 5, [-1, 0, 1, 2]],
    ["B", "major", "C3", "Sol", "all", [-1, 0, 1, 2]],
    ["C", "major", "C4", "HighDo", "all", [-2, -1, 0, 1, 2]],
    ["B", "major", "C4", "Re", "all", [-2, -1, 0, 1]],
    ["Db", "minor", "C3", "Fa", "all", [-1, 0, 1, 2, 3]],
    ["F#", "augmented", "C4", "Sol", 3, [-1, 0, 1]],
    ["G", "major", "C3", "Mi", 1, [0]],
  ])("key %s %s from %s, %s, spread %s: %j", (key, mode, octaveReference, note, spread, shifts) => {
    expect(audibleOctaveShifts(spread, { note, key, mode, octaveReference })).toEqual(shifts);
  });

  it("are drawn uniformly among the audible ones when the question is given", () => {
    const question = {
      note: "Sol" as NoteName,
      key: "C" as KeyName,
      mode: "major" as Mode,
      octaveReference: "C3" as const,
    };
    const drawn = [0, 0.2, 0.4, 0.6, 0.8, 0.99].map((u) => randomOctaveShift("all", () => u, question));
    expect(drawn).toEqual([-1, 0, 1, 2, 3, 3]);
    expect(randomOctaveShift("all", () => 0)).toBe(-3);
  });
});

describe("the range a lesson reaches", () => {
  it.each<[KeyName, Mode, OctaveReference, number, string, string]>([
    ["C", "major", "C3", 6, "C2", "C7"],
    ["C", "major", "C4", 6, "C2", "C7"],
    ["G", "major", "C3", 6, "G2", "C7"],
    ["B", "major", "C4", 6, "B2", "B6"],
    ["Db", "minor", "C3", 6, "D♭2", "G♭6"],
    ["F#", "augmented", "C4", 6, "F♯2", "A♯6"],
    ["C", "major", "C3", 5, "C2", "C5"],
    ["C", "major", "C3", 1, "C3", "C4"],
  ])("key %s %s from %s, lesson %i: %s–%s", (key, mode, octaveReference, lesson, lowest, highest) => {
    const range = lessonRange(lessonById(lesson), key, mode, octaveReference);
    expect([range?.lowest.name, range?.highest.name]).toEqual([lowest, highest]);
  });

  it("lies within C2–C7 for every lesson, key, mode and anchor octave, and is none without a note", () => {
    for (const lesson of [1, 2, 3, 4, 5, 6].map(lessonById))
      for (const key of keys)
        for (const mode of modes)
          for (const ref of references) {
            const range = lessonRange(lesson, key, mode, ref);
            expect(range?.lowest.midi).toBeGreaterThanOrEqual(36);
            expect(range?.highest.midi).toBeLessThanOrEqual(96);
          }
    expect(lessonRange({ playableNotes: ["Fa"], octaves: "all" }, "C", "augmented", "C3")).toBeNull();
  });
});
