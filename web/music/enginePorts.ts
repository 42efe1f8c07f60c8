// What the exercise engine needs from the outside world, kept structural so that tests can record it.
import type { ApiClient } from "../api/client";
import type { Instrument, KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

/** The synthesizer's three requests; each schedules its sound and returns at once. */
export interface EngineSynth {
  playChord(
    key: KeyName,
    mode: Mode,
    instrument: Instrument,
    volume?: number,
    octaveReference?: OctaveReference,
  ): void;
  playTonic(key: KeyName, instrument: Instrument, volume?: number, octaveReference?: OctaveReference): void;
  /** A chord of these MIDI numbers, the first its root, lasting `durationMs` (a cadence's chords). */
  playChordNotes(
    midis: readonly number[],
    instrument: Instrument,
    volume?: number,
    durationMs?: number,
  ): void;
  playNote(
    note: NoteName,
    key: KeyName,
    mode?: Mode,
    octaveShift?: number,
    instrument?: Instrument,
    octaveReference?: OctaveReference,
  ): void;
  /** Gets the sound output ready before the first request, where the platform needs that (optional). */
  prepare?(): void;
}

/** The two server operations the engine starts; it never waits for either. */
export type EngineApi = Pick<ApiClient, "apiPostResult" | "apiGetResults">;

export type TimerHandle = unknown;

export interface EngineTimers {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

type NativeHandle = ReturnType<typeof globalThis.setTimeout>;

/** The event loop's timers, looked up at each call so that fake timers installed later take effect. */
export const browserTimers: EngineTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as NativeHandle),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as NativeHandle),
};

/** Milliseconds; only differences are used. */
export type Clock = () => number;

export const browserClock: Clock = () => Date.now();
