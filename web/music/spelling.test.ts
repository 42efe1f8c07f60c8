import { Interval, Note } from "tonal";
import { describe, expect, it } from "vitest";
import { intervalNameKey, noteDisplayName, type IntervalNameKey } from "./naming";
import { isExcludedNote, keySemitones, noteMidi, noteOrder } from "./pitch";
import { spellDegree, spellMidi, writtenPitchName, type WrittenPitch } from "./spelling";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

const keys = Object.keys(keySemitones) as KeyName[];
const modes: Mode[] = ["major", "minor", "dominant7", "augmented", "diminished"];
const references: OctaveReference[] = ["C3", "C4"];

/** Every degree each mode has, in every key and anchor octave. */
const everyDegree = keys.flatMap((key) =>
  modes.flatMap((mode) =>
    references.flatMap((octaveReference) =>
      noteOrder
        .filter((note) => !isExcludedNote(note, mode))
        .map((note) => ({ key, mode, octaveReference, note })),
    ),
  ),
);

/** The written pitch in tonal's notation: "E#5", "Bbb3". */
function tonalName(pitch: WrittenPitch): string {
  const signs = pitch.alter > 0 ? "#".repeat(pitch.alter) : "b".repeat(-pitch.alter);
  return pitch.step + signs + pitch.octave;
}

describe("notes spelt by degree", () => {
  it.each<[KeyName, Mode, OctaveReference, NoteName, string]>([
    ["C", "major", "C3", "Sol", "G3"],
    ["C", "major", "C3", "HighDo", "C4"],
    ["C", "major", "C4", "Si", "B4"],
    ["G", "major", "C3", "Si", "F♯4"],
    ["C", "minor", "C3", "Mi", "E♭3"],
    ["C", "augmented", "C3", "Re", "D♯3"],
    ["Db", "major", "C3", "Do", "D♭3"],
    ["F#", "major", "C4", "Do", "F♯4"],
    ["F#", "major", "C4", "Si", "E♯5"],
    ["F#", "major", "C4", "HighDo", "F♯5"],
    ["F#", "minor", "C4", "Mi", "A4"],
    ["Eb", "minor", "C3", "La", "C♭4"],
    ["Db", "minor", "C3", "Mi", "F♭3"],
    ["Db", "minor", "C3", "La", "B𝄫3"],
    ["Db", "minor", "C3", "Si", "C♭4"],
    ["B", "augmented", "C3", "Re", "C𝄪4"],
    ["E", "augmented", "C3", "Re", "F𝄪3"],
    ["F#", "augmented", "C3", "Re", "G𝄪3"],
    ["A", "augmented", "C3", "Re", "B♯3"],
    ["Db", "augmented", "C3", "Re", "E3"],
    ["Ab", "augmented", "C3", "Re", "B3"],
    ["Bb", "dominant7", "C3", "Si", "A♭4"],
  ])("key %s %s from %s: %s is written %s", (key, mode, octaveReference, note, written) => {
    expect(writtenPitchName(spellDegree(note, key, mode, octaveReference))).toBe(written);
  });

  it("writes each degree on its letter in the key, sounding at its MIDI number (checked by tonal)", () => {
    for (const { key, mode, octaveReference, note } of everyDegree) {
      const where = `${key} ${mode} ${octaveReference} ${note}`;
      const pitch = spellDegree(note, key, mode, octaveReference);
      expect(Note.get(tonalName(pitch)).midi, where).toBe(noteMidi(note, key, mode, octaveReference));
      // The same letters and signs the buttons show in the letter nomenclature.
      expect(tonalName(pitch).replace(/-?\d+$/, ""), where).toBe(noteDisplayName(note, "anglo", key, mode));
      expect(Math.abs(pitch.alter), where).toBeLessThanOrEqual(2);
    }
  });

  it("takes the written octave from the letter, at any octave shift", () => {
    expect(tonalName(spellMidi("La", "Eb", 59))).toBe("Cb4");
    expect(tonalName(spellMidi("Re", "A", 60))).toBe("B#3");
    expect(tonalName(spellMidi("Re", "B", 62 - 36))).toBe("C##1");
    expect(tonalName(spellMidi("La", "Db", 57 + 36))).toBe("Bbb6");
    for (const midi of [23, 59, 95]) expect(Note.get(tonalName(spellMidi("La", "Eb", midi))).midi).toBe(midi);
  });
});

// Interval names in tonal's shorthand: number and quality ("2A" augmented second).
const tonalIntervals: Readonly<Record<IntervalNameKey, readonly string[]>> = {
  intervalUnison: ["1P"],
  intervalMinor2nd: ["2m"],
  intervalMajor2nd: ["2M"],
  intervalAugmented2nd: ["2A"],
  intervalMinor3rd: ["3m"],
  intervalMajor3rd: ["3M"],
  intervalPerfect4th: ["4P"],
  intervalTritone: ["4A", "5d"],
  intervalPerfect5th: ["5P"],
  intervalMinor6th: ["6m"],
  intervalMajor6th: ["6M"],
  intervalMinor7th: ["7m"],
  intervalMajor7th: ["7M"],
  intervalOctave: ["8P"],
};

describe("interval names", () => {
  it("name the interval between the written Do and degree in every key, mode and degree (checked by tonal)", () => {
    for (const { key, mode, octaveReference, note } of everyDegree) {
      const from = tonalName(spellDegree("Do", key, mode, octaveReference));
      const to = tonalName(spellDegree(note, key, mode, octaveReference));
      expect(tonalIntervals[intervalNameKey(note, mode)], `${key} ${mode} ${note}`).toContain(
        Interval.distance(from, to),
      );
    }
  });

  it("call the raised Re of augmented an augmented second, though it spans a minor third's semitones", () => {
    expect(intervalNameKey("Re", "augmented")).toBe("intervalAugmented2nd");
    expect(intervalNameKey("Mi", "minor")).toBe("intervalMinor3rd");
  });
});
