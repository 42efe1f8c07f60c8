// The application's only sound source: chords, tonics and single notes synthesized live.
import type { EngineSynth } from "../music/enginePorts";
import { noteMidi, tonicMidi } from "../music/pitch";
import type { Instrument, KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";
import { browserAudioContextFactory, type AudioContextFactory, type ToneAudioContext } from "./audioGraph";
import { browserAudioContextTiming, type AudioContextTiming } from "./contextTiming";
import {
  chordDuration,
  chordIntervals,
  chordMasterGain,
  chordRootWeight,
  chordVoiceWeight,
  noteDuration,
  noteVolume,
  tonicDuration,
} from "./instruments";
import { scheduleSilentStart, scheduleTone } from "./scheduleTone";

export class ToneSynth {
  private context: ToneAudioContext | undefined;
  private outputBuilt = false;
  private awaitingRun = false;

  constructor(
    private readonly createContext: AudioContextFactory = browserAudioContextFactory,
    private readonly timing: AudioContextTiming = "onFirstTone",
  ) {}

  /**
   * The shared context, made on the first audible request (or ahead, by `prepare`). A web view may hand
   * it out suspended until a user gesture, so it is resumed whenever a request finds it so (the next
   * click's request succeeds). Without any audio back end the request is silent and the next one tries
   * again.
   */
  getAudioContext(): ToneAudioContext | undefined {
    const context = this.contextOnce();
    if (context?.state === "suspended") context.resume().catch(() => undefined);
    return context;
  }

  /**
   * Called when the training screen appears. Where making the context is slow, it is made now, and once
   * it runs (at once, or when the first click resumes it) a silent start builds its output, so that the
   * click on Start only schedules notes. Elsewhere the first tone makes it, inside the user's gesture.
   */
  prepare(): void {
    if (this.timing !== "ahead" || this.outputBuilt || this.awaitingRun) return;
    const context = this.contextOnce();
    if (!context) return;
    if (context.state === "running") {
      this.buildOutput(context);
      return;
    }
    // One listener, however often the screen appears before the context runs.
    this.awaitingRun = true;
    context.addEventListener("statechange", () => this.buildOutput(context));
  }

  private contextOnce(): ToneAudioContext | undefined {
    if (!this.context) {
      try {
        this.context = this.createContext();
      } catch {
        return undefined;
      }
    }
    return this.context;
  }

  private buildOutput(context: ToneAudioContext): void {
    if (this.outputBuilt || context.state !== "running") return;
    this.outputBuilt = true;
    scheduleSilentStart(context);
  }

  renderTone(instrument: Instrument, midi: number, duration: number, volume: number): void {
    if (!(volume > 0)) return;
    const context = this.getAudioContext();
    if (context) scheduleTone(context, instrument, midi, duration, volume);
  }

  /** The mode's chord on the key's Do; the voices' volumes always add up to half the volume. */
  playChord(
    key: KeyName,
    mode: Mode,
    instrument: Instrument,
    volume = 1,
    octaveReference: OctaveReference = "C3",
  ): void {
    const root = tonicMidi(key, octaveReference);
    // Own entries only: a mode outside the table (even one named like an Object member) is a major triad.
    const intervals = Object.hasOwn(chordIntervals, mode) ? chordIntervals[mode] : chordIntervals.major;
    this.renderChord(
      intervals.map((interval) => root + interval),
      instrument,
      volume,
      chordDuration,
    );
  }

  /** A chord of these notes, the first its root; balanced as the reference chord is. */
  playChordNotes(
    midis: readonly number[],
    instrument: Instrument,
    volume = 1,
    durationMs = chordDuration * 1000,
  ): void {
    this.renderChord(midis, instrument, volume, durationMs / 1000);
  }

  private renderChord(
    midis: readonly number[],
    instrument: Instrument,
    volume: number,
    duration: number,
  ): void {
    const weights = midis.map((_, i) => (i === 0 ? chordRootWeight : chordVoiceWeight));
    const total = weights.reduce((sum, w) => sum + w, 0);
    midis.forEach((midi, i) =>
      this.renderTone(instrument, midi, duration, (chordMasterGain * volume * weights[i]) / total),
    );
  }

  playTonic(key: KeyName, instrument: Instrument, volume = 1, octaveReference: OctaveReference = "C3"): void {
    this.renderTone(instrument, tonicMidi(key, octaveReference), tonicDuration, noteVolume * volume);
  }

  /** A single degree, shifted by whole octaves; always at the note volume. */
  playNote(
    note: NoteName,
    key: KeyName,
    mode: Mode = "major",
    octaveShift = 0,
    instrument: Instrument = "piano",
    octaveReference: OctaveReference = "C3",
  ): void {
    this.renderTone(
      instrument,
      noteMidi(note, key, mode, octaveReference) + 12 * octaveShift,
      noteDuration,
      noteVolume,
    );
  }
}

/** The page's synthesizer: one audio context for the whole page, and the one the engine plays on. */
export const toneSynth = new ToneSynth(
  browserAudioContextFactory,
  browserAudioContextTiming(),
) satisfies EngineSynth;
