// The tone synthesizer under the names the engine and the screens use.
export {
  browserAudioContextFactory,
  type AudioContextFactory,
  type ToneAudioContext,
  type ToneGain,
  type ToneNode,
  type ToneOscillator,
  type ToneParam,
} from "./audioGraph";
export {
  instrumentEnvelopes,
  instrumentPartials,
  type InstrumentEnvelope,
  type Partial,
} from "./instruments";
export { midiToFrequency } from "./scheduleTone";
export { ToneSynth, toneSynth } from "./toneSynth";
