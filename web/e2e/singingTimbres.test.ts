// The app's own timbres as sung input: every degree of the synthesizer's four instruments, rendered
// offline by Chromium's Web Audio, run through the detector and the judge. A user who plays the note
// back on an instrument, or a test that feeds the app its own sound, gets the degree it played.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { lessonById } from "../music/curriculum";
import { tonicMidi } from "../music/pitch";
import type { Instrument, KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";
import { answerDegrees } from "../singing/sungDegree";
import { listen } from "../singing/testing/listen";
import { roomNoise } from "../singing/testing/syntheticVoice";
import { openTestPage, type TestPage } from "./testPage";

const sampleRate = 48000;
let testPage: TestPage;
let page: Page;

beforeAll(async () => {
  testPage = await openTestPage("/e2e/pages/synth.html", () => typeof window.renderNote === "function");
  page = testPage.page;
});

afterAll(async () => {
  await testPage?.close();
});

async function rendered(
  note: NoteName,
  key: KeyName,
  mode: Mode,
  instrument: Instrument,
  octaveReference: OctaveReference,
) {
  const samples = await page.evaluate((r) => window.renderNote(r), {
    note,
    key,
    mode,
    instrument,
    octaveReference,
    seconds: 1.1,
    sampleRate,
  });
  // A quarter second of the room first, as when the microphone opens before the user plays.
  const room = roomNoise(0.25, sampleRate);
  const all = new Float32Array(room.length + samples.length);
  all.set(room);
  all.set(samples, room.length);
  return all;
}

const instruments: Instrument[] = ["piano", "guitar", "violin", "organ"];
const settings: [KeyName, Mode, OctaveReference][] = [
  ["C", "major", "C3"],
  ["F#", "minor", "C4"],
  ["Bb", "dominant7", "C3"],
];

describe("the synthesizer's notes as sung answers", () => {
  it.each(instruments)("every degree on the %s is taken as that degree", async (instrument) => {
    const heard: string[] = [];
    for (const [key, mode, octaveReference] of settings) {
      const degrees = answerDegrees(lessonById(4), mode);
      for (const { note } of degrees) {
        const samples = await rendered(note, key, mode, instrument, octaveReference);
        const { answer } = listen(samples, sampleRate, tonicMidi(key, octaveReference), degrees);
        if (answer !== note) heard.push(`${key} ${mode} ${octaveReference} ${note}: ${answer}`);
      }
    }
    expect(heard).toEqual([]);
  });
});
