// McLeod's pitch (pitchy) and the judge on synthesized singing: every degree of every mode in three keys,
// sung anywhere from E2 to C6 with vibrato, a glide into the note and breath noise.
import { describe, expect, it } from "vitest";
import { lessonById, levelModes } from "../music/curriculum";
import { tonicMidi } from "../music/pitch";
import type { KeyName, Mode } from "../shared/musicTypes";
import { answerDegrees, type AnswerDegree } from "./sungDegree";
import { listen } from "./testing/listen";
import { roomNoise, seededRandom, sungNote } from "./testing/syntheticVoice";

const sampleRate = 48000;
const modes = Object.values(levelModes) as Mode[];
const keys: KeyName[] = ["C", "F#", "Bb"];
const lowest = 40;
const highest = 84;
/** Each case renders and analyses hundreds of voices; a busy machine takes a while. */
const slow = 180_000;

interface Case {
  key: KeyName;
  midi: number;
  degree: AnswerDegree;
}

/** Every MIDI number in the range that is a degree of the mode over the key's Do. */
function casesOf(mode: Mode): Case[] {
  const degrees = answerDegrees(lessonById(4), mode);
  const cases: Case[] = [];
  for (const key of keys) {
    const doMidi = tonicMidi(key, "C3");
    for (let midi = lowest; midi <= highest; midi++) {
      const above = (((midi - doMidi) % 12) + 12) % 12;
      const degree = degrees.find((d) => d.semitones === above);
      if (degree !== undefined) cases.push({ key, midi, degree });
    }
  }
  return cases;
}

describe.each(modes)("sung degrees in %s", (mode) => {
  const degrees = answerDegrees(lessonById(4), mode);

  it.each([30, 80])(
    "with vibrato of ±%i cents are taken as sung in 99 percent of cases and never as another degree",
    (vibratoCents) => {
      const cases = casesOf(mode);
      const random = seededRandom(vibratoCents * 1000 + modes.indexOf(mode));
      const missed: string[] = [];
      const mistaken: string[] = [];
      cases.forEach(({ key, midi, degree }, i) => {
        const samples = sungNote({
          midi,
          sampleRate,
          seconds: 0.75,
          vibratoCents,
          glideCents: (random() < 0.5 ? -1 : 1) * (100 + 200 * random()),
          glideMs: 80 + 70 * random(),
          snrDb: 20,
          level: 0.03 + 0.2 * random(),
          seed: i + 1,
        });
        const heard = listen(samples, sampleRate, tonicMidi(key, "C3"), degrees);
        const label = `${key} MIDI ${midi} (${degree.note}) heard ${heard.answer}`;
        if (heard.answer === null) missed.push(label);
        else if (heard.answer !== degree.note) mistaken.push(label);
      });
      expect(mistaken).toEqual([]);
      expect(missed.length / cases.length, missed.join("; ")).toBeLessThanOrEqual(0.01);
    },
    slow,
  );

  it(
    "gives no answer for any degree sung 50 cents off",
    () => {
      const heard = casesOf(mode).flatMap(({ key, midi }, i) => {
        const samples = sungNote({
          midi: midi + (i % 2 === 0 ? 0.5 : -0.5),
          sampleRate,
          seconds: 0.75,
          vibratoCents: 30,
          snrDb: 20,
          seed: i + 1,
        });
        const { answer } = listen(samples, sampleRate, tonicMidi(key, "C3"), degrees);
        return answer === null ? [] : [`${key} MIDI ${midi}±50 heard ${answer}`];
      });
      expect(heard).toEqual([]);
    },
    slow,
  );
});

describe("noise alone", () => {
  it.each([0.0005, 0.01, 0.1])(
    "gives no answer for a room hissing at RMS %f",
    (level) => {
      const degrees = answerDegrees(lessonById(4), "major");
      for (let seed = 1; seed <= 5; seed++) {
        expect(listen(roomNoise(2, sampleRate, seed, level), sampleRate, 48, degrees).answer).toBeNull();
      }
    },
    slow,
  );
});
