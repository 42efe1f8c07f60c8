// Renders one synthesizer note offline and hands its samples to the test.
import type { Instrument, KeyName, Mode, NoteName, OctaveReference } from "../../shared/musicTypes";
import { ToneSynth } from "../../sound";

export interface NoteRender {
  note: NoteName;
  key: KeyName;
  mode: Mode;
  instrument: Instrument;
  octaveReference: OctaveReference;
  seconds: number;
  sampleRate: number;
}

declare global {
  interface Window {
    renderNote(request: NoteRender): Promise<number[]>;
  }
}

window.renderNote = async (request) => {
  const context = new OfflineAudioContext(
    1,
    Math.ceil(request.seconds * request.sampleRate),
    request.sampleRate,
  );
  const synth = new ToneSynth(() => context);
  synth.playNote(request.note, request.key, request.mode, 0, request.instrument, request.octaveReference);
  const buffer = await context.startRendering();
  return Array.from(buffer.getChannelData(0));
};
