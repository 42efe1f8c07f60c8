// The four timbres: how each tone rises and falls, and the partials that are summed into it.
import type { Instrument, Mode } from "../shared/musicTypes";
import type { ToneWaveform } from "./audioGraph";

export interface InstrumentEnvelope {
  /** Seconds from silence to the peak. */
  attack: number;
  /** Seconds of the final fall to silence; only sustained tones (decay 0) have one. */
  release: number;
  /** Rate of the exponential die-away; 0 keeps the tone sustained. */
  decay: number;
  /** How much faster higher partials die away. */
  harmonicDecayPower: number;
}

export interface Partial {
  ratio: number;
  amp: number;
  type: ToneWaveform;
}

export const instrumentEnvelopes: Readonly<Record<Instrument, Readonly<InstrumentEnvelope>>> = {
  piano: { attack: 0.002, release: 0, decay: 1.4, harmonicDecayPower: 1.1 },
  guitar: { attack: 0.002, release: 0, decay: 1.1, harmonicDecayPower: 0.8 },
  violin: { attack: 0.15, release: 0.2, decay: 0, harmonicDecayPower: 0 },
  organ: { attack: 0.02, release: 0.05, decay: 0, harmonicDecayPower: 0 },
};

export const instrumentPartials: Readonly<Record<Instrument, readonly Readonly<Partial>[]>> = {
  piano: [
    { ratio: 1, amp: 1, type: "triangle" },
    { ratio: 2, amp: 0.6, type: "sine" },
    { ratio: 3, amp: 0.4, type: "sine" },
    { ratio: 4, amp: 0.25, type: "sine" },
    { ratio: 5, amp: 0.15, type: "sine" },
    { ratio: 6, amp: 0.08, type: "sine" },
  ],
  guitar: [
    { ratio: 1, amp: 1, type: "sawtooth" },
    { ratio: 2, amp: 0.35, type: "triangle" },
    { ratio: 3, amp: 0.2, type: "triangle" },
    { ratio: 4, amp: 0.1, type: "sine" },
  ],
  violin: [
    { ratio: 1, amp: 1, type: "sawtooth" },
    { ratio: 2, amp: 0.3, type: "sine" },
    { ratio: 3, amp: 0.15, type: "sine" },
  ],
  organ: [
    { ratio: 1, amp: 1, type: "sine" },
    { ratio: 2, amp: 0.5, type: "sine" },
    { ratio: 3, amp: 0.3, type: "sine" },
    { ratio: 4, amp: 0.2, type: "sine" },
  ],
};

/** Only the violin sings with vibrato: the same swing in hertz on every partial. */
export const violinVibrato = { rate: 5.5, depth: 0.01 } as const;

/** Semitones of each chord voice above the root, root first. */
export const chordIntervals: Readonly<Record<Mode, readonly number[]>> = {
  major: [0, 4, 7],
  minor: [0, 3, 7],
  dominant7: [0, 4, 7, 10],
  augmented: [0, 4, 8],
  diminished: [0, 3, 6],
};

export const noteVolume = 0.8;
export const chordMasterGain = 0.5;
export const chordRootWeight = 1;
export const chordVoiceWeight = 0.7;
export const chordDuration = 1.5;
export const tonicDuration = 1.2;
export const noteDuration = 1;
/** Oscillators run on a little past the tone's end so the last ramp is never cut short. */
export const stopAfterEnd = 0.05;
