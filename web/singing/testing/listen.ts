// Runs recorded samples through the same road as the microphone: frames, McLeod's pitch, the judge.
import { FrameAnalyser, FrameCollector } from "../frameAnalyser";
import { SungAnswerJudge } from "../sungAnswerJudge";
import type { AnswerDegree } from "../sungDegree";
import { frameTime } from "../pitchFrames";
import type { NoteName } from "../../shared/musicTypes";

export interface Heard {
  answer: NoteName | null;
  /** Milliseconds from the start of the samples to the frame that gave the answer. */
  answerMs: number | null;
}

export function listen(
  samples: Float32Array,
  sampleRate: number,
  doMidi: number,
  degrees: readonly AnswerDegree[],
): Heard {
  const analyser = new FrameAnalyser(sampleRate);
  const judge = new SungAnswerJudge(doMidi, degrees);
  const heard: Heard = { answer: null, answerMs: null };
  const collector = new FrameCollector((frame, endSample) => {
    if (heard.answer !== null) return;
    const time = frameTime(endSample, sampleRate);
    const answer = judge.push({ time, ...analyser.analyse(frame) });
    if (answer !== null) Object.assign(heard, { answer, answerMs: time });
  });
  for (let i = 0; i < samples.length; i += 128) collector.push(samples.subarray(i, i + 128));
  return heard;
}
