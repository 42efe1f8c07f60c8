// Test doubles for the engine's outside world: they record what the engine asked for, and when.
import type { ExerciseResult, ProgressReport } from "../../api/types";
import type { EngineApi, EngineSynth } from "../enginePorts";
import type { RandomSource } from "../random";
import type { KeyValueStorage } from "../../storage/localStorage";
import type { Instrument, KeyName, Mode, NoteName, OctaveReference } from "../../shared/musicTypes";

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & {
  items: Map<string, string>;
} {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
}

export const failingStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error("storage is not available");
  },
  setItem: () => {
    throw new Error("quota exceeded");
  },
};

export type SynthCall =
  | {
      kind: "chord";
      at: number;
      key: KeyName;
      mode: Mode;
      instrument: Instrument;
      volume?: number;
      ref?: OctaveReference;
    }
  | {
      kind: "tonic";
      at: number;
      key: KeyName;
      instrument: Instrument;
      volume?: number;
      ref?: OctaveReference;
    }
  | {
      kind: "chordNotes";
      at: number;
      midis: readonly number[];
      instrument: Instrument;
      volume?: number;
      durationMs?: number;
    }
  | {
      kind: "note";
      at: number;
      note: NoteName;
      key: KeyName;
      mode?: Mode;
      shift?: number;
      instrument?: Instrument;
      ref?: OctaveReference;
    };

/** Records every request with the clock time, relative to `origin`, at which it was made. */
export class RecordingSynth implements EngineSynth {
  readonly calls: SynthCall[] = [];
  constructor(private readonly origin: number = Date.now()) {}

  private get now(): number {
    return Date.now() - this.origin;
  }

  playChord(key: KeyName, mode: Mode, instrument: Instrument, volume?: number, ref?: OctaveReference): void {
    this.calls.push({ kind: "chord", at: this.now, key, mode, instrument, volume, ref });
  }

  playTonic(key: KeyName, instrument: Instrument, volume?: number, ref?: OctaveReference): void {
    this.calls.push({ kind: "tonic", at: this.now, key, instrument, volume, ref });
  }

  playChordNotes(
    midis: readonly number[],
    instrument: Instrument,
    volume?: number,
    durationMs?: number,
  ): void {
    this.calls.push({ kind: "chordNotes", at: this.now, midis, instrument, volume, durationMs });
  }

  playNote(
    note: NoteName,
    key: KeyName,
    mode?: Mode,
    shift?: number,
    instrument?: Instrument,
    ref?: OctaveReference,
  ): void {
    this.calls.push({ kind: "note", at: this.now, note, key, mode, shift, instrument, ref });
  }

  notes(): Extract<SynthCall, { kind: "note" }>[] {
    return this.calls.filter((call) => call.kind === "note");
  }
}

/** Keeps posted results; the progress report and failures are set by the test. */
export class FakeApi implements EngineApi {
  readonly posted: ExerciseResult[] = [];
  getResultsCalls = 0;
  report: ProgressReport = { summary: [], summaryByMode: [], summaryByLesson: [], recent: [] };
  failPosts = false;
  failGetResults = false;

  apiPostResult(result: ExerciseResult): Promise<void> {
    this.posted.push(result);
    return this.failPosts ? Promise.reject(new Error("Request failed (500)")) : Promise.resolve();
  }

  /** Answers on the next microtask with the report and failure flag current at that moment. */
  apiGetResults(): Promise<ProgressReport> {
    this.getResultsCalls += 1;
    return Promise.resolve().then(() => {
      if (this.failGetResults) throw new Error("offline");
      return this.report;
    });
  }
}

/** Plays back the given draws in order, then 0 for ever. */
export function scriptedRandom(...draws: number[]): RandomSource & { push(...more: number[]): void } {
  const queue = [...draws];
  const source = () => queue.shift() ?? 0;
  return Object.assign(source, { push: (...more: number[]) => void queue.push(...more) });
}

/** The draw that picks item `index` of `count` equally likely items. */
export function drawFor(index: number, count: number): number {
  return (index + 0.5) / count;
}
