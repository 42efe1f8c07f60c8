// A recording stand-in for an AudioContext: it keeps every node, connection and automation event so
// tests can read back exactly what the synthesizer scheduled.
import type { ToneAudioContext, ToneGain, ToneNode, ToneOscillator, ToneParam } from "../audioGraph";

type AutomationEvent =
  | { kind: "set"; value: number; time: number }
  | { kind: "linear"; value: number; time: number }
  | { kind: "target"; value: number; time: number; timeConstant: number };

class FakeParam implements ToneParam {
  readonly events: AutomationEvent[] = [];
  readonly inputs: ToneNode[] = [];
  setValueAtTime(value: number, time: number): void {
    this.events.push({ kind: "set", value, time });
  }
  linearRampToValueAtTime(value: number, time: number): void {
    this.events.push({ kind: "linear", value, time });
  }
  setTargetAtTime(value: number, time: number, timeConstant: number): void {
    this.events.push({ kind: "target", value, time, timeConstant });
  }
}

class FakeNode implements ToneNode {
  readonly outputs: (ToneNode | ToneParam)[] = [];
  disconnected = false;
  connect(destination: ToneNode | ToneParam): void {
    this.outputs.push(destination);
    if (destination instanceof FakeParam) destination.inputs.push(this);
  }
  disconnect(): void {
    this.disconnected = true;
  }
}

export class FakeOscillator extends FakeNode implements ToneOscillator {
  type: OscillatorType = "sine";
  readonly frequency = new FakeParam();
  startTime: number | undefined;
  stopTime: number | undefined;
  start(when: number): void {
    this.startTime = when;
  }
  stop(when: number): void {
    this.stopTime = when;
  }
  private readonly endedListeners: (() => void)[] = [];
  addEventListener(_type: "ended", listener: () => void): void {
    this.endedListeners.push(listener);
  }
  /** What the audio thread does once the clock passes the stop time. */
  end(): void {
    for (const listener of this.endedListeners) listener();
  }
}

export class FakeGain extends FakeNode implements ToneGain {
  readonly gain = new FakeParam();
}

export class FakeAudioContext implements ToneAudioContext {
  readonly destination = new FakeNode();
  readonly oscillators: FakeOscillator[] = [];
  readonly gains: FakeGain[] = [];
  resumeCalls = 0;

  constructor(
    public currentTime = 0,
    public state: AudioContextState = "running",
  ) {}

  resume(): Promise<void> {
    this.resumeCalls += 1;
    this.run();
    return Promise.resolve();
  }
  private readonly stateListeners: (() => void)[] = [];
  addEventListener(_type: "statechange", listener: () => void): void {
    this.stateListeners.push(listener);
  }
  stateListenerCount(): number {
    return this.stateListeners.length;
  }
  /** The context starts running, as after a resume that the web view allowed. */
  run(): void {
    this.state = "running";
    for (const listener of this.stateListeners) listener();
  }
  createOscillator(): FakeOscillator {
    const oscillator = new FakeOscillator();
    this.oscillators.push(oscillator);
    return oscillator;
  }
  createGain(): FakeGain {
    const gain = new FakeGain();
    this.gains.push(gain);
    return gain;
  }

  /** The oscillators that sound at the output, each with the gain stage it feeds. */
  voices(): { oscillator: FakeOscillator; stage: FakeGain }[] {
    return this.oscillators.flatMap((oscillator) => {
      const stage = oscillator.outputs[0];
      return stage instanceof FakeGain && stage.outputs.includes(this.destination)
        ? [{ oscillator, stage }]
        : [];
    });
  }
}
