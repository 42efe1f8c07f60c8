import { describe, expect, it } from "vitest";
import { midiToFrequency } from "../sound";
import { cadenceLeadInMs, cadenceSteps } from "./cadence";
import { keyOptions, modeOptions } from "./parameters";
import { isExcludedNote, noteMidi, noteOrder } from "./pitch";
import type { KeyName, Mode, NoteName } from "../shared/musicTypes";

/** The pitch classes of the mode's scale in the key. */
function scalePitchClasses(key: KeyName, mode: Mode): Set<number> {
  return new Set(noteOrder.filter((n) => !isExcludedNote(n, mode)).map((n) => noteMidi(n, key, mode) % 12));
}

const hz = (midis: readonly number[]) => midis.map((m) => Math.round(midiToFrequency(m) * 100) / 100);

describe("the cadence", () => {
  it("sounds only degrees of the mode's scale, in every mode and key, and ends on its tonic", () => {
    for (const mode of modeOptions) {
      for (const key of keyOptions) {
        const scale = scalePitchClasses(key, mode);
        const steps = cadenceSteps(key, mode, "C4");
        for (const step of steps) {
          for (const midi of step.midis) expect(scale.has(midi % 12), `${mode} ${key} ${midi}`).toBe(true);
          // Root in the bass, the others within the octave above it.
          expect(Math.min(...step.midis)).toBe(step.midis[0]);
          expect(Math.max(...step.midis) - step.midis[0]).toBeLessThan(12);
        }
        const last = steps[steps.length - 1].midis;
        expect(last[0], `${mode} ${key}`).toBe(noteMidi("Do", key, mode, "C4"));
        const tonicTriad: readonly NoteName[] = mode === "augmented" ? ["Do"] : ["Do", "Mi", "Sol"];
        expect(last).toEqual(tonicTriad.map((n) => noteMidi(n, key, mode, "C4")));
      }
    }
  });

  it.each([
    [
      "C major",
      "C",
      "major",
      [
        [130.81, 164.81, 196.0],
        [174.61, 220.0, 261.63],
        [196.0, 246.94, 293.66],
        [130.81, 164.81, 196.0],
      ],
    ],
    [
      "A minor",
      "A",
      "minor",
      [
        [220.0, 261.63, 329.63],
        [293.66, 349.23, 440.0],
        [329.63, 392.0, 493.88],
        [220.0, 261.63, 329.63],
      ],
    ],
    [
      "F# dominant 7 (a minor v)",
      "F#",
      "dominant7",
      [
        [185.0, 233.08, 277.18],
        [246.94, 311.13, 369.99],
        [277.18, 329.63, 415.3],
        [185.0, 233.08, 277.18],
      ],
    ],
  ] as const)("plays %s as I–IV–V–I at 600 ms a chord", (_, key, mode, table) => {
    const steps = cadenceSteps(key, mode, "C3");
    expect(steps.map((step) => hz(step.midis))).toEqual(table);
    expect(steps.map((step) => [step.at, step.length])).toEqual([
      [0, 600],
      [600, 600],
      [1200, 600],
      [1800, 600],
    ]);
  });

  it("keeps diminished's La and Si natural, and runs augmented's scale up to HighDo and back", () => {
    const diminished = cadenceSteps("C", "diminished", "C3").map((step) => step.midis);
    expect(diminished).toEqual([
      [48, 51, 55],
      [53, 57, 60],
      [55, 59, 62],
      [48, 51, 55],
    ]);
    const augmented = cadenceSteps("C", "augmented", "C3");
    expect(augmented.map((step) => step.midis[0])).toEqual([
      48, 51, 52, 55, 56, 59, 60, 59, 56, 55, 52, 51, 48,
    ]);
    expect(augmented.map((step) => step.at)).toEqual(augmented.map((_, i) => i * 300));
  });

  it("gives the question note 500 ms after the cadence's end", () => {
    expect(cadenceLeadInMs("major")).toBe(4 * 600 + 500);
    expect(cadenceLeadInMs("diminished")).toBe(2900);
    expect(cadenceLeadInMs("augmented")).toBe(12 * 300 + 600 + 500);
  });
});
