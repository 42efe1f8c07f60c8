// The part of the Web Audio API the synthesizer uses, kept structural so that a recording fake or an
// OfflineAudioContext can stand in for the page's AudioContext.

export interface ToneParam {
  setValueAtTime(value: number, time: number): unknown;
  linearRampToValueAtTime(value: number, time: number): unknown;
  setTargetAtTime(target: number, startTime: number, timeConstant: number): unknown;
}

export interface ToneNode {
  connect(destination: ToneNode | ToneParam): unknown;
  disconnect(): void;
}

export type ToneWaveform = "sine" | "triangle" | "sawtooth";

export interface ToneOscillator extends ToneNode {
  type: OscillatorType;
  readonly frequency: ToneParam;
  start(when: number): void;
  stop(when: number): void;
  /** "ended": the oscillator has stopped and will never sound again. */
  addEventListener(type: "ended", listener: () => void): void;
}

export interface ToneGain extends ToneNode {
  readonly gain: ToneParam;
}

export interface ToneAudioContext {
  readonly currentTime: number;
  readonly destination: ToneNode;
  readonly state: AudioContextState;
  resume(): Promise<void>;
  addEventListener(type: "statechange", listener: () => void): void;
  createOscillator(): ToneOscillator;
  createGain(): ToneGain;
}

export type AudioContextFactory = () => ToneAudioContext;

/** The web view's own audio output. */
export const browserAudioContextFactory: AudioContextFactory = () => new AudioContext();
