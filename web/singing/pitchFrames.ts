// What the detector worklet posts to the page for every frame, and the frame's time.
import type { FrameAnalysis } from "./frameAnalyser";

export interface PitchMessage extends FrameAnalysis {
  /** The index of the sample that ends the frame, counted from the start of the stream. */
  readonly endSample: number;
}

/** Milliseconds from the start of the stream to the end of the frame. */
export function frameTime(endSample: number, sampleRate: number): number {
  return (endSample / sampleRate) * 1000;
}

/** The name under which the detector's worklet registers its processor. */
export const pitchProcessorName = "pitchwell-pitch";
