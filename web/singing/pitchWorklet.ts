// The detector on the audio rendering thread: the page's own thread is never blocked by it. Each
// frame's pitch, clarity and level are posted to the page.
import { FrameAnalyser, FrameCollector } from "./frameAnalyser";
import { pitchProcessorName, type PitchMessage } from "./pitchFrames";

// The worklet's global scope, which the DOM's type library does not describe.
declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

class PitchProcessor extends AudioWorkletProcessor {
  private readonly analyser = new FrameAnalyser(sampleRate);
  private readonly collector = new FrameCollector((frame, endSample) => {
    const message: PitchMessage = { endSample, ...this.analyser.analyse(frame) };
    this.port.postMessage(message);
  });

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel !== undefined) this.collector.push(channel);
    return true;
  }
}

registerProcessor(pitchProcessorName, PitchProcessor);
