import { describe, expect, it } from "vitest";
import { noteMidi } from "../music/pitch";
import type { KeyName, Mode, NoteName, OctaveReference } from "../music/types";
import { flatSpelling, keyWithTonic, midiToPitch, pitchSpelling, type Pitch } from "./pitch";

function written(pitch: Pitch): string {
  return pitch.step + (pitch.alter === 1 ? "#" : pitch.alter === -1 ? "b" : "") + pitch.octave;
}

describe("midiToPitch", () => {
  it.each([
    [48, "C3", "C3"],
    [55, "G3", "G3"],
    [59, "B3", "B3"],
    [60, "C4", "C4"],
    [61, "C#4", "Db4"],
    [66, "F#4", "Gb4"],
    [70, "A#4", "Bb4"],
    [71, "B4", "B4"],
    [72, "C5", "C5"],
    [11, "B-1", "B-1"],
  ])("MIDI %i is %s with sharps and %s with flats", (midi, sharp, flat) => {
    expect(written(midiToPitch(midi))).toBe(sharp);
    expect(written(midiToPitch(midi, flatSpelling))).toBe(flat);
  });

  it("finds the key whose Do a MIDI number is", () => {
    expect([48, 49, 54, 58, 71, 83].map(keyWithTonic)).toEqual(["C", "Db", "F#", "Bb", "B", "B"]);
  });
});

describe("spelling the degrees of a key and mode", () => {
  it.each<[KeyName, Mode, OctaveReference, NoteName, string]>([
    ["C", "major", "C3", "Sol", "G3"],
    ["C", "major", "C3", "HighDo", "C4"],
    ["C", "major", "C4", "Si", "B4"],
    ["G", "major", "C3", "Do", "G3"],
    ["G", "major", "C3", "Mi", "B3"],
    ["G", "major", "C3", "Si", "F#4"],
    ["C", "minor", "C3", "Mi", "Eb3"],
    ["C", "minor", "C3", "La", "Ab3"],
    ["C", "minor", "C3", "Si", "Bb3"],
    ["C", "diminished", "C3", "Mi", "Eb3"],
    ["C", "augmented", "C3", "Re", "D#3"],
    ["C", "dominant7", "C4", "Si", "Bb4"],
    ["Db", "major", "C3", "Do", "Db3"],
    ["Db", "major", "C3", "Fa", "Gb3"],
    ["Db", "major", "C3", "La", "Bb3"],
    ["Db", "minor", "C3", "Mi", "E3"],
    ["D", "minor", "C3", "La", "Bb3"],
    ["D", "major", "C3", "Si", "C#4"],
    ["E", "minor", "C3", "Re", "F#3"],
    ["Eb", "diminished", "C3", "Mi", "Gb3"],
    ["F#", "major", "C4", "Do", "F#4"],
    ["F#", "major", "C4", "Mi", "A#4"],
    ["F#", "major", "C4", "Si", "F5"],
    ["F#", "minor", "C4", "Mi", "A4"],
    ["B", "augmented", "C3", "Re", "D4"],
    ["Bb", "dominant7", "C3", "Si", "Ab4"],
    ["Ab", "augmented", "C3", "Re", "B3"],
  ])("key %s %s from %s: %s is written %s", (key, mode, octaveReference, note, expected) => {
    const midi = noteMidi(note, key, mode, octaveReference);
    expect(written(midiToPitch(midi, pitchSpelling(key, mode)))).toBe(expected);
  });

  it("writes black keys no degree reaches on the key signature's side", () => {
    expect(written(midiToPitch(61, pitchSpelling("C")))).toBe("C#4");
    expect(written(midiToPitch(61, pitchSpelling("F")))).toBe("Db4");
    expect(written(midiToPitch(66, pitchSpelling("Bb", "minor")))).toBe("Gb4");
  });
});
