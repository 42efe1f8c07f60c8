import { describe, expect, it } from "vitest";
import type { Mode } from "../shared/musicTypes";
import { instrumentPartials } from "./instruments";
import { midiToFrequency } from "./scheduleTone";
import { FakeAudioContext, type FakeGain, type FakeOscillator } from "./testing/fakeAudioGraph";
import type { AudioContextTiming } from "./contextTiming";
import { ToneSynth } from "./toneSynth";

const T0 = 2.5;

function recordingSynth(context = new FakeAudioContext(T0), timing: AudioContextTiming = "onFirstTone") {
  let created = 0;
  const synth = new ToneSynth(() => {
    created += 1;
    return context;
  }, timing);
  return { synth, context, contextsCreated: () => created };
}

/** MIDI number of an oscillator's starting frequency (each tone's first partial has ratio 1). */
function midiOf(oscillator: FakeOscillator): number {
  const event = oscillator.frequency.events[0];
  return 69 + 12 * Math.log2(event.value / 440);
}

function peakOf(stage: FakeGain): number {
  const ramp = stage.gain.events.find((e) => e.kind === "linear");
  if (!ramp) throw new Error("gain stage without an attack ramp");
  return ramp.value;
}

/** The fundamentals of every tone scheduled: one voice per ratio-1 partial. */
function fundamentals(context: FakeAudioContext, partialCount: number) {
  return context.voices().filter((_, i) => i % partialCount === 0);
}

describe("midiToFrequency", () => {
  it.each([
    [69, 440],
    [60, 261.626],
    [48, 130.813],
    [83, 987.767],
  ])("MIDI %i sounds at %f Hz", (midi, hertz) => {
    expect(midiToFrequency(midi)).toBeCloseTo(hertz, 3);
  });
});

describe("ToneSynth loudness", () => {
  it.each<[Mode, number[], number[]]>([
    ["major", [48, 52, 55], [0.2083, 0.1458, 0.1458]],
    ["minor", [48, 51, 55], [0.2083, 0.1458, 0.1458]],
    ["dominant7", [48, 52, 55, 58], [0.1613, 0.1129, 0.1129, 0.1129]],
    ["augmented", [48, 52, 56], [0.2083, 0.1458, 0.1458]],
    ["diminished", [48, 51, 54], [0.2083, 0.1458, 0.1458]],
    ["nonsense" as Mode, [48, 52, 55], [0.2083, 0.1458, 0.1458]],
    ["constructor" as Mode, [48, 52, 55], [0.2083, 0.1458, 0.1458]],
  ])("a %s chord on C3 sounds its voices with the root weighted above the rest", (mode, midis, peaks) => {
    const { synth, context } = recordingSynth();
    synth.playChord("C", mode, "piano", 1, "C3");
    const roots = fundamentals(context, instrumentPartials.piano.length);
    expect(roots.map((v) => Math.round(midiOf(v.oscillator)))).toEqual(midis);
    roots.forEach((v, i) => expect(peakOf(v.stage)).toBeCloseTo(peaks[i], 4));
    const total = roots.reduce((sum, v) => sum + peakOf(v.stage), 0);
    expect(total).toBeCloseTo(0.5, 10);
    // The chord lasts 1.5 s: every oscillator stops 0.05 s after that.
    expect(new Set(context.oscillators.map((o) => o.stopTime))).toEqual(new Set([T0 + 1.55]));
  });

  it("sounds a cadence chord's notes as given, balanced as the reference chord, for its own length", () => {
    const { synth, context } = recordingSynth();
    synth.playChordNotes([57, 60, 64], "piano", 1, 600);
    const roots = fundamentals(context, instrumentPartials.piano.length);
    expect(roots.map((v) => Math.round(v.oscillator.frequency.events[0].value * 100) / 100)).toEqual([
      220, 261.63, 329.63,
    ]);
    roots.forEach((v, i) => expect(peakOf(v.stage)).toBeCloseTo([0.2083, 0.1458, 0.1458][i], 4));
    expect(new Set(context.oscillators.map((o) => o.stopTime))).toEqual(new Set([T0 + 0.65]));
  });

  it("scales the tonic by the chord volume but plays single notes at the note volume", () => {
    const { synth, context } = recordingSynth();
    synth.playTonic("D", "organ", 1.5, "C4");
    synth.playNote("Mi", "C", "minor", 2, "organ", "C3");
    const [tonic, note] = fundamentals(context, instrumentPartials.organ.length);
    expect(midiOf(tonic.oscillator)).toBeCloseTo(62, 9);
    expect(peakOf(tonic.stage)).toBeCloseTo(1.2, 9);
    expect(midiOf(note.oscillator)).toBeCloseTo(51 + 24, 9);
    expect(peakOf(note.stage)).toBeCloseTo(0.8, 9);
  });

  it("gives every partial its amplitude share of the peak and its own multiple of the frequency", () => {
    const { synth, context } = recordingSynth();
    synth.playNote("Do", "A", "major", 0, "guitar", "C4");
    const voices = context.voices();
    expect(voices.map((v) => v.oscillator.type)).toEqual(instrumentPartials.guitar.map((p) => p.type));
    voices.forEach((v, i) => {
      const partial = instrumentPartials.guitar[i];
      expect(v.oscillator.frequency.events[0]).toEqual({ kind: "set", value: 440 * partial.ratio, time: T0 });
      expect(peakOf(v.stage)).toBeCloseTo(0.8 * partial.amp, 12);
    });
  });
});

describe("ToneSynth envelopes", () => {
  it.each([
    // instrument, duration, attack, hold until, all stop
    ["violin", 1, 0.15, 0.8],
    ["organ", 1, 0.02, 0.95],
    ["violin", 0.1, 0.03, 0.06],
  ] as const)("a %s tone of %f s rises, holds and falls to silence at its end", (instrument, d, a, hold) => {
    const { synth, context } = recordingSynth();
    synth.renderTone(instrument, 60, d, 0.8);
    const voices = context.voices();
    expect(voices).toHaveLength(instrumentPartials[instrument].length);
    for (const { oscillator, stage } of voices) {
      const peak = peakOf(stage);
      const events = stage.gain.events;
      expect(events).toHaveLength(4);
      expect(events[0]).toEqual({ kind: "set", value: 0, time: T0 });
      expect(events[1].kind).toBe("linear");
      expect(events[1].time).toBeCloseTo(T0 + a, 12);
      expect(events[2].kind).toBe("set");
      expect(events[2].value).toBe(peak);
      expect(events[2].time).toBeCloseTo(T0 + hold, 12);
      expect(events[3]).toMatchObject({ kind: "linear", value: 0 });
      expect(events[3].time).toBeCloseTo(T0 + d, 12);
      expect(oscillator.startTime).toBe(T0);
      expect(oscillator.stopTime).toBeCloseTo(T0 + d + 0.05, 12);
    }
  });

  it("adds a 5.5 Hz vibrato of one hundredth of the fundamental to every violin partial after the attack", () => {
    const { synth, context } = recordingSynth();
    synth.renderTone("violin", 69, 1, 0.8);
    const vibrato = context.oscillators.filter((o) => !context.voices().some((v) => v.oscillator === o));
    expect(vibrato).toHaveLength(1);
    const [lfo] = vibrato;
    expect(lfo.type).toBe("sine");
    expect(lfo.frequency.events).toEqual([{ kind: "set", value: 5.5, time: T0 }]);
    expect(lfo.startTime).toBeCloseTo(T0 + 0.15, 12);
    expect(lfo.stopTime).toBeCloseTo(T0 + 1.05, 12);
    const swing = lfo.outputs[0] as FakeGain;
    expect(swing.gain.events).toEqual([{ kind: "set", value: 4.4, time: T0 }]);
    for (const { oscillator } of context.voices()) expect(oscillator.frequency.inputs).toEqual([swing]);
    expect(swing.outputs).toHaveLength(3);
  });

  it("has no vibrato on the other instruments", () => {
    const { synth, context } = recordingSynth();
    for (const instrument of ["piano", "guitar", "organ"] as const) synth.renderTone(instrument, 60, 1, 0.8);
    expect(context.oscillators).toHaveLength(context.voices().length);
    expect(context.oscillators.every((o) => o.frequency.inputs.length === 0)).toBe(true);
  });

  it.each([
    ["piano", 1, [0.2857, 0.1333, 0.0853, 0.0622, 0.0486, 0.0398]],
    ["piano", 1.5, [0.4286, 0.1999, 0.128, 0.0933, 0.073, 0.0597]],
    ["piano", 0.1, [0.0286, 0.025, 0.025, 0.025, 0.025, 0.025]],
    ["guitar", 1, [0.3636, 0.2089, 0.151, 0.12]],
  ] as const)(
    "a %s tone of %f s dies away with a time constant per partial and no release",
    (instrument, d, constants) => {
      const { synth, context } = recordingSynth();
      synth.renderTone(instrument, 60, d, 0.8);
      const voices = context.voices();
      expect(voices).toHaveLength(constants.length);
      voices.forEach(({ stage }, i) => {
        const [start, attack, decay, ...rest] = stage.gain.events;
        expect(start).toEqual({ kind: "set", value: 0, time: T0 });
        expect(attack.time).toBeCloseTo(T0 + Math.min(0.002, 0.3 * d), 12);
        expect(decay).toMatchObject({ kind: "target", value: 0 });
        expect(decay.time).toBeCloseTo(attack.time, 12);
        if (decay.kind === "target") expect(decay.timeConstant).toBeCloseTo(constants[i], 4);
        expect(rest).toEqual([]);
      });
    },
  );
});

describe("ToneSynth audio context", () => {
  it("creates no context for silent requests", () => {
    const { synth, contextsCreated } = recordingSynth();
    synth.playChord("C", "major", "piano", 0);
    synth.playTonic("C", "violin", 0);
    synth.playTonic("C", "violin", -1);
    synth.renderTone("organ", 60, 1, 0);
    expect(contextsCreated()).toBe(0);
  });

  it("creates one context on first use and mixes later requests into it", () => {
    const { synth, context, contextsCreated } = recordingSynth();
    synth.playNote("Do", "C");
    context.currentTime = T0 + 0.01;
    synth.playNote("Sol", "C");
    expect(contextsCreated()).toBe(1);
    const [first, second] = fundamentals(context, instrumentPartials.piano.length);
    expect(first.oscillator.startTime).toBe(T0);
    expect(second.oscillator.startTime).toBe(T0 + 0.01);
    expect(midiOf(second.oscillator)).toBeCloseTo(55, 9);
  });

  it("resumes a context handed out suspended", () => {
    const context = new FakeAudioContext(0, "suspended");
    const { synth } = recordingSynth(context);
    synth.playNote("Do", "C");
    synth.playNote("Re", "C");
    expect(context.resumeCalls).toBe(1);
    expect(context.voices()).toHaveLength(12);
  });

  it("stays silent without an audio back end", () => {
    const synth = new ToneSynth(() => {
      throw new Error("no audio output");
    }, "ahead");
    expect(() => synth.prepare()).not.toThrow();
    expect(() => synth.playChord("C", "major", "piano")).not.toThrow();
  });
});

/** Oscillators at zero gain straight into the output: the silent start, one per waveform. */
function silentStarts(context: FakeAudioContext) {
  return context.voices().filter(({ stage }) => stage.gain.events.every((e) => e.value === 0));
}
const waveforms = ["sine", "triangle", "sawtooth"];

describe("ToneSynth preparing the output", () => {
  it("makes a running context ahead with one silent start, and the first tone only schedules", () => {
    const { synth, context, contextsCreated } = recordingSynth(new FakeAudioContext(T0), "ahead");
    synth.prepare();
    expect(contextsCreated()).toBe(1);
    const silent = silentStarts(context);
    expect(silent.map((v) => v.oscillator.type)).toEqual(waveforms);
    for (const { oscillator } of silent) {
      expect(oscillator.startTime).toBe(T0);
      expect(oscillator.stopTime).toBeGreaterThan(T0);
    }
    synth.prepare();
    synth.playChord("C", "major", "piano");
    expect(contextsCreated()).toBe(1);
    expect(silentStarts(context)).toHaveLength(waveforms.length);
    expect(context.resumeCalls).toBe(0);
  });

  it("leaves a suspended context to the click, which resumes it; the silent start follows once it runs", () => {
    const { synth, context } = recordingSynth(new FakeAudioContext(T0, "suspended"), "ahead");
    synth.prepare();
    synth.prepare(); // the screen shown again before the first click
    expect(context.oscillators).toHaveLength(0);
    expect(context.stateListenerCount()).toBe(1);
    synth.playNote("Do", "C");
    expect(context.resumeCalls).toBe(1);
    expect(silentStarts(context)).toHaveLength(waveforms.length);
    expect(context.voices()).toHaveLength(waveforms.length + instrumentPartials.piano.length);
  });

  it("makes nothing ahead where the first tone is to make the context", () => {
    const { synth, context, contextsCreated } = recordingSynth();
    synth.prepare();
    expect(contextsCreated()).toBe(0);
    synth.playNote("Do", "C");
    expect(contextsCreated()).toBe(1);
    expect(silentStarts(context)).toHaveLength(0);
  });
});

describe("ToneSynth node lifetimes", () => {
  it.each(["piano", "violin"] as const)(
    "disconnects every node of a %s tone once its oscillators have ended, and none before",
    (instrument) => {
      const { synth, context } = recordingSynth(new FakeAudioContext(T0), "ahead");
      synth.prepare();
      synth.renderTone(instrument, 60, 1, 0.8);
      const nodes = [...context.oscillators, ...context.gains];
      expect(nodes.length).toBeGreaterThan(instrumentPartials[instrument].length * 2);
      expect(nodes.filter((n) => n.disconnected)).toEqual([]);
      for (const oscillator of context.oscillators) oscillator.end();
      expect(nodes.filter((n) => !n.disconnected)).toEqual([]);
    },
  );
});
