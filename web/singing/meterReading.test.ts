import { describe, expect, it } from "vitest";
import { lessonById } from "../music/curriculum";
import type { Mode, NoteNomenclature } from "../shared/musicTypes";
import { meterReading, stepName } from "./meterReading";
import { answerDegrees } from "./sungDegree";

describe("meterReading", () => {
  it.each([
    // sung MIDI, Do, step, cents, nearest of lesson 1 (Do, Mi, Sol)
    [64.2, 48, 4, 20, "Mi"],
    [65.45, 48, 5, 45, "Mi"], // Fa, nearer Mi than Sol among the active buttons
    [59.6, 48, 0, -40, "Do"], // just under a Do wraps to step 0
    [61.5, 50, 0, -50, "Do"], // key D, half way between Si and Do rounds up
  ])("MIDI %s over Do %s reads step %s at %s cents, nearest %s", (midi, doMidi, step, cents, nearest) => {
    expect(meterReading(midi, doMidi, answerDegrees(lessonById(1), "major"))).toEqual({
      step,
      cents,
      nearest,
    });
  });
});

describe("stepName", () => {
  const steps = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
  it.each<[Mode, NoteNomenclature, string]>([
    ["major", "latin", "Do Re♭ Re Mi♭ Mi Fa Fa♯ Sol La♭ La Si♭ Si"],
    ["minor", "latin", "Do Re♭ Re Mi♭ Mi Fa Fa♯ Sol La♭ La Si♭ Si"],
    ["augmented", "latin", "Do Re♭ Re Re♯ Mi Fa Fa♯ Sol La♭ La Si♭ Si"],
    ["major", "latinMono", "Do De Re Ri Mi Fa Fo Sol Sa La Li Si"],
    ["dominant7", "anglo", "D Eb E F F# G G# A Bb B C C#"],
  ])("names the steps in %s, %s", (mode, nomenclature, names) => {
    const key = nomenclature === "anglo" ? "D" : "C";
    expect(steps.map((s) => stepName(s, mode, nomenclature, key)).join(" ")).toBe(names);
  });
});
