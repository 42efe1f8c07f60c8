// The microphone's samples in frames of 2048, a hop of 1024 apart, each with its pitch by McLeod's
// method (pitchy), its clarity and its level. The worklet runs this; the tests run the same on
// synthesized voices.
import { PitchDetector } from "pitchy";

/** 43 ms at 48 kHz: three periods of the lowest sung note taken (E2, 82 Hz). */
export const frameLength = 2048;
/** A fresh estimate every 21 ms at 48 kHz. */
export const hopLength = 1024;
/** Pitches outside the singing range (about D♯2 to C6) are the detector's misreadings of noise. */
export const lowestPitchHz = 75;
export const highestPitchHz = 1100;

export interface FrameAnalysis {
  /** Hertz, or 0 for no pitch in the singing range. */
  readonly frequency: number;
  readonly clarity: number;
  /** Root mean square of the frame. */
  readonly level: number;
}

export class FrameAnalyser {
  private readonly detector = PitchDetector.forFloat32Array(frameLength);

  constructor(private readonly sampleRate: number) {
    // The judge weighs level and clarity itself; the detector must report every frame.
    this.detector.minVolumeAbsolute = 0;
  }

  analyse(frame: Float32Array): FrameAnalysis {
    let sum = 0;
    for (let i = 0; i < frame.length; i++) sum += frame[i] * frame[i];
    const level = Math.sqrt(sum / frame.length);
    const [pitch, clarity] = this.detector.findPitch(frame, this.sampleRate);
    const inRange = Number.isFinite(pitch) && pitch >= lowestPitchHz && pitch <= highestPitchHz;
    return inRange ? { frequency: pitch, clarity, level } : { frequency: 0, clarity: 0, level };
  }
}

/**
 * Gathers the audio graph's render quanta (128 samples) into overlapping frames; `onFrame` receives each
 * full frame and the index of the sample that ends it. The frame it gets is reused for the next one.
 */
export class FrameCollector {
  private readonly ring = new Float32Array(frameLength);
  private readonly frame = new Float32Array(frameLength);
  private written = 0;
  private sinceHop = 0;

  constructor(private readonly onFrame: (frame: Float32Array, endSample: number) => void) {}

  push(block: Float32Array): void {
    for (let i = 0; i < block.length; i++) {
      this.ring[this.written % frameLength] = block[i];
      this.written += 1;
      this.sinceHop += 1;
      if (this.written >= frameLength && this.sinceHop >= hopLength) {
        this.sinceHop = 0;
        const start = this.written % frameLength;
        this.frame.set(this.ring.subarray(start));
        this.frame.set(this.ring.subarray(0, start), frameLength - start);
        this.onFrame(this.frame, this.written);
      }
    }
  }
}
