// Schedules one additive tone on an audio graph. Every time is computed from the clock at the call and
// all automation is set at once, so nothing runs while the tone sounds and no node is kept: each
// oscillator lets go of its part of the graph once it has stopped.
import type { Instrument } from "../shared/musicTypes";
import type { ToneAudioContext, ToneGain, ToneNode, ToneOscillator, ToneWaveform } from "./audioGraph";
import { instrumentEnvelopes, instrumentPartials, stopAfterEnd, violinVibrato } from "./instruments";

/** Equal temperament with A4 (MIDI 69) at 440 Hz. */
export function midiToFrequency(midi: number): number {
  return 440 * 2 ** ((midi - 69) / 12);
}

/**
 * A stopped oscillator never sounds again. Disconnected, it and the stages it fed are no longer held
 * by the context's output, whatever an engine's own rules for finished sources, and go with the
 * page's garbage.
 */
function disconnectWhenEnded(source: ToneOscillator, ...stages: ToneNode[]): void {
  source.addEventListener("ended", () => {
    source.disconnect();
    for (const stage of stages) stage.disconnect();
  });
}

/** How long the silent start runs: long enough to be rendered, too short to matter. */
const silentStartSeconds = 0.05;

/** Every waveform a tone may use: an engine may make each one's tables on its first start. */
const waveforms: readonly ToneWaveform[] = ["sine", "triangle", "sawtooth"];

/**
 * Starts at zero gain, one per waveform: the first node that sounds makes the engine build its output
 * pipeline, and the first oscillator of a waveform its wave tables, so silent ones ahead of the first
 * tone take that cost out of the click.
 */
export function scheduleSilentStart(context: ToneAudioContext): void {
  const t0 = context.currentTime;
  const silence = context.createGain();
  silence.gain.setValueAtTime(0, t0);
  silence.connect(context.destination);
  for (const waveform of waveforms) {
    const oscillator = context.createOscillator();
    oscillator.type = waveform;
    oscillator.connect(silence);
    disconnectWhenEnded(oscillator, silence);
    oscillator.start(t0);
    oscillator.stop(t0 + silentStartSeconds);
  }
}

/** A sine swinging the frequency by a fixed number of hertz, from the end of the attack. */
function startVibrato(context: ToneAudioContext, frequency: number, from: number, stopAt: number): ToneGain {
  const t0 = context.currentTime;
  const lfo = context.createOscillator();
  lfo.type = "sine";
  lfo.frequency.setValueAtTime(violinVibrato.rate, t0);
  const swing = context.createGain();
  swing.gain.setValueAtTime(frequency * violinVibrato.depth, t0);
  lfo.connect(swing);
  disconnectWhenEnded(lfo, swing);
  lfo.start(from);
  lfo.stop(stopAt);
  return swing;
}

export function scheduleTone(
  context: ToneAudioContext,
  instrument: Instrument,
  midi: number,
  duration: number,
  volume: number,
): void {
  const t0 = context.currentTime;
  const end = t0 + duration;
  const stopAt = end + stopAfterEnd;
  const frequency = midiToFrequency(midi);
  const envelope = instrumentEnvelopes[instrument];
  const attack = Math.min(envelope.attack, 0.3 * duration);
  const release = Math.min(envelope.release, 0.4 * duration);
  const releaseStart = Math.max(attack, duration - release);
  const vibrato = instrument === "violin" ? startVibrato(context, frequency, t0 + attack, stopAt) : undefined;

  for (const partial of instrumentPartials[instrument]) {
    const oscillator = context.createOscillator();
    oscillator.type = partial.type;
    oscillator.frequency.setValueAtTime(frequency * partial.ratio, t0);
    vibrato?.connect(oscillator.frequency);

    const peak = volume * partial.amp;
    const stage = context.createGain();
    stage.gain.setValueAtTime(0, t0);
    stage.gain.linearRampToValueAtTime(peak, t0 + attack);
    if (envelope.decay > 0) {
      // Plucked and struck tones die away, higher partials faster; the stop cuts what is left.
      const timeConstant = Math.max(
        0.025,
        (0.4 * duration) / (envelope.decay * partial.ratio ** envelope.harmonicDecayPower),
      );
      stage.gain.setTargetAtTime(0, t0 + attack, timeConstant);
    } else {
      stage.gain.setValueAtTime(peak, t0 + releaseStart);
      stage.gain.linearRampToValueAtTime(0, end);
    }

    oscillator.connect(stage);
    stage.connect(context.destination);
    disconnectWhenEnded(oscillator, stage);
    oscillator.start(t0);
    oscillator.stop(stopAt);
  }
}
