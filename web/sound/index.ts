// The tone synthesizer under the names the engine and the screens use.
export { midiToFrequency } from "./scheduleTone";
export { ToneSynth, toneSynth } from "./toneSynth";
