// Decides when singing is an answer: the median pitch of the last 300 ms, every frame of it voiced,
// louder than the room and not sliding, within 35 cents of an answerable degree. Vibrato swings around the median and
// leaves it in place; a detector's stray octave in one frame does not move it either.
import { midiOfFrequency, nearestDegree, type AnswerDegree } from "./sungDegree";
import type { NoteName } from "../shared/musicTypes";

/** One analysed frame of the microphone, as the detector reports it. */
export interface PitchFrame {
  /** Milliseconds on any clock; only differences are used. */
  readonly time: number;
  /** Hertz; 0 when the detector found no pitch. */
  readonly frequency: number;
  /** The detector's clarity, 0 to 1. */
  readonly clarity: number;
  /** Root mean square of the frame's samples. */
  readonly level: number;
}

/** The singing must hold this long before it is judged: enough for two cycles of a slow vibrato's median. */
const judgedSpanMs = 300;
/** A sung degree within this of the degree is meant as it; 50 cents off is as near the next semitone. */
const toleranceCents = 35;
/** The room's noise is measured while the user has not started yet. */
const noiseSpanMs = 200;
/** McLeod's clarity of a sung vowel stays above this; breath, hiss and a chord's beating fall below. */
export const voicedClarity = 0.8;
/** Singing must be this many times the room's level (about 10 dB). */
const levelOverNoise = 3;
/**
 * Singing that slides is not yet an answer: the straight line through the span may rise or fall this
 * much. A vibrato of ±100 cents tilts it by under 90 cents over 300 ms; a glide through the degrees, more.
 */
const maxDriftCents = 100;
/** Below about −54 dBFS nothing is singing, however quiet the room. */
export const silentLevel = 0.002;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/**
 * One listening span of one question. The first 200 ms set the room's level; from then on every frame
 * is judged with the 300 ms before it, and the first span that qualifies gives the answer, once.
 */
export class SungAnswerJudge {
  private readonly frames: PitchFrame[] = [];
  private startTime: number | null = null;
  private noiseFrames: number[] = [];
  private noiseFloor: number | null = null;
  private answered = false;

  constructor(
    private readonly doMidi: number,
    private readonly degrees: readonly AnswerDegree[],
  ) {}

  /** The room's level once measured; singing must rise above it. */
  get floor(): number | null {
    return this.noiseFloor;
  }

  /** Takes one frame and returns the answer it completes, or null. */
  push(frame: PitchFrame): NoteName | null {
    if (this.answered) return null;
    if (this.startTime === null) this.startTime = frame.time;
    if (this.noiseFloor === null) {
      if (frame.time - this.startTime < noiseSpanMs) {
        this.noiseFrames.push(frame.level);
        return null;
      }
      // The quietest frame: a singer who starts within the first 200 ms does not raise the floor.
      this.noiseFloor = this.noiseFrames.length > 0 ? Math.min(...this.noiseFrames) : 0;
    }
    if (!this.isSinging(frame)) {
      this.frames.length = 0;
      return null;
    }
    this.frames.push(frame);
    while (this.frames.length > 0 && frame.time - this.frames[0].time > judgedSpanMs) this.frames.shift();
    // The span must be full: its first frame no later than 300 ms before the last one.
    const earliest = this.frames[0];
    if (frame.time - earliest.time < judgedSpanMs - frameSlackMs(this.frames)) return null;
    const pitches = this.frames.map((f) => midiOfFrequency(f.frequency));
    if (Math.abs(drift(this.frames, pitches)) * 100 > maxDriftCents) return null;
    const pitch = median(pitches);
    const match = nearestDegree(pitch, this.doMidi, this.degrees);
    if (match === null || Math.abs(match.cents) > toleranceCents) return null;
    this.answered = true;
    return match.note;
  }

  private isSinging(frame: PitchFrame): boolean {
    const floor = Math.max(silentLevel, (this.noiseFloor ?? 0) * levelOverNoise);
    return frame.frequency > 0 && frame.clarity >= voicedClarity && frame.level > floor;
  }
}

/** Semitones by which the least-squares line through the pitches rises over the span. */
function drift(frames: readonly PitchFrame[], pitches: readonly number[]): number {
  const n = frames.length;
  const meanTime = frames.reduce((sum, f) => sum + f.time, 0) / n;
  const meanPitch = pitches.reduce((sum, p) => sum + p, 0) / n;
  let covariance = 0;
  let variance = 0;
  for (let i = 0; i < n; i++) {
    covariance += (frames[i].time - meanTime) * (pitches[i] - meanPitch);
    variance += (frames[i].time - meanTime) ** 2;
  }
  return variance > 0 ? (covariance / variance) * (frames[n - 1].time - frames[0].time) : 0;
}

/**
 * Frames arrive a hop apart, so a span can fall short of 300 ms by less than one hop; the hop is read
 * from the frames themselves so that any hop size works.
 */
function frameSlackMs(frames: readonly PitchFrame[]): number {
  if (frames.length < 2) return 0;
  return (frames[frames.length - 1].time - frames[0].time) / (frames.length - 1);
}
