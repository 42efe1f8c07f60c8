// The sung note the singing suites feed a microphone: half a second of the room, then the note held
// with vibrato after a glide, as a WAV file.
import { writeFileSync } from "node:fs";
import { sungNote } from "../singing/testing/syntheticVoice";
import { wavFile } from "../singing/testing/wav";

const sampleRate = 48000;

export function writeSungWav(path: string, midi: number): string {
  const samples = sungNote({
    midi,
    sampleRate,
    seconds: 4,
    quietSeconds: 0.5,
    vibratoCents: 30,
    glideCents: -150,
    glideMs: 100,
    snrDb: 20,
    level: 0.1,
  });
  writeFileSync(path, wavFile(samples, sampleRate));
  return path;
}
