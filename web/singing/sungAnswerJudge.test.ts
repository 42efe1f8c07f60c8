import { describe, expect, it } from "vitest";
import { lessonById } from "../music/curriculum";
import { midiToFrequency } from "../sound/scheduleTone";
import { SungAnswerJudge, type PitchFrame } from "./sungAnswerJudge";
import { answerDegrees, foldAboveDo, nearestDegree } from "./sungDegree";

const hopMs = 1024 / 48; // the worklet's hop at 48 kHz
const doC3 = 48;
const fullMajor = answerDegrees(lessonById(6), "major");

/** Frames of a steady scene: `pitch(t)` in fractional MIDI (null for no pitch) at a level. */
function frames(from: number, ms: number, pitch: (t: number) => number | null, level = 0.1, clarity = 0.97) {
  const out: PitchFrame[] = [];
  for (let t = from; t < from + ms; t += hopMs) {
    const midi = pitch(t);
    out.push({
      time: t,
      frequency: midi === null ? 0 : midiToFrequency(midi),
      clarity: midi === null ? 0 : clarity,
      level,
    });
  }
  return out;
}

const quietRoom = (from = 0) => frames(from, 220, () => null, 0.001);

/** Feeds the frames and returns every answer with the time of the frame that gave it. */
function judge(all: PitchFrame[], doMidi = doC3, degrees = fullMajor) {
  const judgeOf = new SungAnswerJudge(doMidi, degrees);
  const answers: { note: string; time: number }[] = [];
  for (const f of all) {
    const note = judgeOf.push(f);
    if (note !== null) answers.push({ note, time: f.time });
  }
  return answers;
}

describe("answerDegrees and nearestDegree", () => {
  it("offers the active buttons once each, HighDo as Do, and leaves out what the mode excludes", () => {
    expect(answerDegrees(lessonById(1), "major").map((d) => d.note)).toEqual(["Do", "Mi", "Sol"]);
    expect(answerDegrees(lessonById(6), "augmented").map((d) => [d.note, d.semitones])).toEqual([
      ["Do", 0],
      ["Re", 3],
      ["Mi", 4],
      ["Sol", 7],
      ["La", 8],
      ["Si", 11],
    ]);
    expect(answerDegrees({ playableNotes: ["HighDo"] }, "major").map((d) => d.note)).toEqual(["Do"]);
  });

  it.each([
    // sung MIDI, Do, expected degree, expected cents
    [64, 48, "Mi", 0],
    [40, 48, "Mi", 0], // two octaves below Do
    [84.2, 48, "Do", 20], // three octaves above
    [59.8, 48, "Do", -20], // just under the Do above wraps to Do
    [65.4, 48, "Fa", 40],
    [61, 50, "Si", 0], // key D: C♯ is its Si
  ])("MIDI %s over Do %s is nearest %s at %s cents", (midi, doMidi, note, cents) => {
    const match = nearestDegree(midi, doMidi, fullMajor);
    expect(match?.note).toBe(note);
    expect(match?.cents).toBeCloseTo(cents, 6);
    expect(foldAboveDo(midi, doMidi)).toBeGreaterThanOrEqual(0);
  });

  it("matches only among the active degrees", () => {
    // Fa (65) in lesson 1 (Do, Mi, Sol) is nearest Mi, a semitone away, so it can never be taken.
    expect(nearestDegree(65, doC3, answerDegrees(lessonById(1), "major"))).toEqual({
      note: "Mi",
      cents: 100,
    });
    expect(nearestDegree(65, doC3, [])).toBeNull();
  });
});

describe("SungAnswerJudge", () => {
  it("takes a degree held for 300 ms after the room was heard, once, within a frame of 300 ms", () => {
    const answers = judge([...quietRoom(), ...frames(220, 1000, () => 64)]);
    expect(answers).toHaveLength(1);
    expect(answers[0].note).toBe("Mi");
    expect(answers[0].time - 220).toBeGreaterThanOrEqual(300 - hopMs);
    expect(answers[0].time - 220).toBeLessThanOrEqual(300 + hopMs);
  });

  it.each([
    ["within 35 cents", () => 64.3, "Mi"],
    [
      "vibrato of ±100 cents around the degree",
      (t: number) => 67 + Math.sin((2 * Math.PI * 5.5 * t) / 1000),
      "Sol",
    ],
    ["a sung Do in another octave", () => 72.1, "Do"],
    ["a stray octave in a few frames", (t: number) => (Math.floor(t / hopMs) % 7 === 0 ? 76 : 64), "Mi"],
  ])("answers %s", (_, pitch, note) => {
    expect(judge([...quietRoom(), ...frames(220, 2000, pitch)]).map((a) => a.note)).toEqual([note]);
  });

  it.each([
    ["40 cents off", () => 64.4],
    ["50 cents off, between two degrees", () => 64.5],
    ["a glide that never settles", (t: number) => 60 + t / 100],
  ])("gives no answer for singing %s", (_, pitch) => {
    expect(judge([...quietRoom(), ...frames(220, 2000, pitch)])).toEqual([]);
  });

  it("gives no answer for unvoiced frames, a pitchless level or a level no louder than the room", () => {
    expect(judge([...quietRoom(), ...frames(220, 2000, () => 64, 0.1, 0.5)])).toEqual([]);
    expect(judge([...quietRoom(), ...frames(220, 2000, () => null, 0.1)])).toEqual([]);
    const noisyRoom = frames(0, 220, () => null, 0.05);
    expect(judge([...noisyRoom, ...frames(220, 2000, () => 64, 0.1)])).toEqual([]);
    expect(judge([...noisyRoom, ...frames(220, 2000, () => 64, 0.2)]).map((a) => a.note)).toEqual(["Mi"]);
  });

  it("needs 300 ms of unbroken singing: a gap starts the span again", () => {
    const broken = [
      ...quietRoom(),
      ...frames(220, 200, () => 64),
      ...frames(420, 60, () => null, 0.001),
      ...frames(480, 200, () => 64),
    ];
    expect(judge(broken)).toEqual([]);
    expect(judge([...broken, ...frames(680, 200, () => 64)]).map((a) => a.note)).toEqual(["Mi"]);
  });

  it("measures the room in the first 200 ms and ignores singing there", () => {
    // Singing from the start: the floor is taken from the quietest frame, so the voice still counts.
    const early = [...frames(0, 100, () => null, 0.001), ...frames(100, 1000, () => 64)];
    expect(judge(early).map((a) => a.note)).toEqual(["Mi"]);
    const judgeOf = new SungAnswerJudge(doC3, fullMajor);
    for (const f of frames(0, 150, () => 64)) expect(judgeOf.push(f)).toBeNull();
    expect(judgeOf.floor).toBeNull();
  });
});
