import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openTestPage, type TestPage } from "./testPage";
import type { NoteRender } from "./pages/synth";
import { peakFrequency, rms } from "./signal";

const sampleRate = 44100;
let testPage: TestPage;
let page: Page;

beforeAll(async () => {
  testPage = await openTestPage("/e2e/pages/synth.html", () => typeof window.renderNote === "function");
  page = testPage.page;
});

afterAll(async () => {
  await testPage?.close();
});

function render(request: Omit<NoteRender, "seconds" | "sampleRate">): Promise<number[]> {
  return page.evaluate((r) => window.renderNote(r), { ...request, seconds: 1.3, sampleRate });
}

describe("a synthesizer note rendered by Chromium's Web Audio", () => {
  it.each([
    ["organ", "Do", "A", "C4", 440],
    ["organ", "Sol", "C", "C3", 195.998],
    ["piano", "Mi", "G", "C4", 493.883],
    ["violin", "La", "C", "C3", 220],
  ] as const)(
    "a %s %s of key %s from %s sounds at %f Hz",
    async (instrument, note, key, octaveReference, hz) => {
      const samples = await render({ instrument, note, key, mode: "major", octaveReference });
      expect(peakFrequency(samples, sampleRate, 0.05)).toBeCloseTo(hz, -0.5);
    },
  );

  it("holds an organ note at its full level, falls in the last 0.05 s and ends in silence", async () => {
    const samples = await render({
      instrument: "organ",
      note: "Do",
      key: "A",
      mode: "major",
      octaveReference: "C4",
    });
    // Four sines at 0.8 times 1, 0.5, 0.3 and 0.2.
    const heldLevel = 0.8 * Math.sqrt((1 + 0.25 + 0.09 + 0.04) / 2);
    expect(rms(samples, sampleRate, 0, 0.01)).toBeLessThan(0.7 * heldLevel);
    expect(rms(samples, sampleRate, 0.05, 0.3)).toBeCloseTo(heldLevel, 2);
    expect(rms(samples, sampleRate, 0.6, 0.94)).toBeCloseTo(heldLevel, 2);
    const falling = [0.95, 0.96, 0.97, 0.98, 0.99].map((t) => rms(samples, sampleRate, t, t + 0.01));
    falling.slice(1).forEach((level, i) => expect(level).toBeLessThan(falling[i]));
    expect(falling[0]).toBeLessThan(heldLevel);
    expect(rms(samples, sampleRate, 1.0, 1.3)).toBeLessThan(1e-3);
  });

  it("lets a piano note die away exponentially, higher partials first, and cuts it after 1.05 s", async () => {
    const samples = await render({
      instrument: "piano",
      note: "Do",
      key: "C",
      mode: "major",
      octaveReference: "C4",
    });
    const levels = [0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9].map((t) =>
      rms(samples, sampleRate, t, t + 0.1),
    );
    levels.slice(1).forEach((level, i) => expect(level).toBeLessThan(levels[i]));
    // Late in the tone the fundamental (time constant 0.2857 s) is nearly all that is left.
    expect(levels[6] / levels[3]).toBeGreaterThan(Math.exp(-0.3 / 0.2857) * 0.85);
    expect(levels[6] / levels[3]).toBeLessThan(Math.exp(-0.3 / 0.2857) * 1.15);
    expect(rms(samples, sampleRate, 1.06, 1.3)).toBe(0);
  });
});
