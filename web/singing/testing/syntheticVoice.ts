// Sung notes made for tests: a harmonic tone shaped by the formants of an open vowel, with vibrato, a
// glide into the note, breath noise at a chosen signal-to-noise ratio, after a moment of quiet room.

export interface SungNote {
  /** The target pitch in fractional MIDI numbers. */
  midi: number;
  sampleRate: number;
  /** Seconds of singing after the room's quiet. */
  seconds: number;
  /** Half the vibrato's swing in cents, at `vibratoHz`. */
  vibratoCents?: number;
  vibratoHz?: number;
  /** The onset starts this many cents off the target and glides to it over `glideMs`. */
  glideCents?: number;
  glideMs?: number;
  /** Voice to breath noise, in decibels; no noise when not given. */
  snrDb?: number;
  /** Seconds of the room alone before the voice. */
  quietSeconds?: number;
  /** Level (RMS) of the voice. */
  level?: number;
  seed?: number;
}

/** The room: a faint hiss, about −66 dBFS. */
const roomLevel = 0.0005;

/** A small seeded generator, so a failing case can be rerun exactly. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Roughly Gaussian noise of unit variance: the sum of four uniform draws, centred and scaled. */
function gaussian(random: () => number): number {
  return (random() + random() + random() + random() - 2) * Math.sqrt(3);
}

/** The formants of an open "ah": centre and bandwidth in hertz, and weight. */
const formants = [
  { centre: 730, width: 90, weight: 1 },
  { centre: 1090, width: 110, weight: 0.5 },
  { centre: 2440, width: 170, weight: 0.25 },
] as const;

/** A glottal source falling about 9 dB per octave, lifted near the formants. */
function harmonicAmplitude(frequency: number, k: number): number {
  let resonance = 0.08;
  for (const f of formants) resonance += f.weight / (1 + ((frequency - f.centre) / (f.width / 2)) ** 2);
  return resonance / k ** 1.5;
}

export function midiHz(midi: number): number {
  return 440 * 2 ** ((midi - 69) / 12);
}

/** Room noise only: the noise floor the listener hears before anyone sings. */
export function roomNoise(seconds: number, sampleRate: number, seed = 1, level = roomLevel): Float32Array {
  const random = seededRandom(seed);
  const out = new Float32Array(Math.round(seconds * sampleRate));
  for (let i = 0; i < out.length; i++) out[i] = level * gaussian(random);
  return out;
}

export function sungNote(note: SungNote): Float32Array {
  const {
    midi,
    sampleRate,
    seconds,
    vibratoCents = 0,
    vibratoHz = 5.5,
    glideCents = 0,
    glideMs = 0,
    snrDb,
    quietSeconds = 0.25,
    level = 0.1,
    seed = 1,
  } = note;
  const random = seededRandom(seed);
  const quiet = Math.round(quietSeconds * sampleRate);
  const voiced = Math.round(seconds * sampleRate);
  const out = new Float32Array(quiet + voiced);
  for (let i = 0; i < quiet; i++) out[i] = roomLevel * gaussian(random);

  const base = midiHz(midi);
  const count = Math.max(1, Math.floor(Math.min(5000, sampleRate / 2 - 500) / base));
  const amps = Array.from({ length: count }, (_, i) => harmonicAmplitude(base * (i + 1), i + 1));
  const power = amps.reduce((sum, a) => sum + (a * a) / 2, 0);
  const scale = level / Math.sqrt(power);
  const vibratoPhase = random() * 2 * Math.PI;
  const noiseLevel = snrDb === undefined ? 0 : level / 10 ** (snrDb / 20);
  const attack = 0.04 * sampleRate;

  let phase = 0;
  for (let i = 0; i < voiced; i++) {
    const t = i / sampleRate;
    const glide = glideMs > 0 && t * 1000 < glideMs ? glideCents * (1 - (t * 1000) / glideMs) : 0;
    const vibrato = vibratoCents * Math.sin(2 * Math.PI * vibratoHz * t + vibratoPhase);
    const frequency = base * 2 ** ((glide + vibrato) / 1200);
    phase += (2 * Math.PI * frequency) / sampleRate;
    // sin(kφ) by the recurrence sin(kφ) = 2 cos φ sin((k−1)φ) − sin((k−2)φ): one sine per sample.
    const c = Math.cos(phase);
    let previous = 0;
    let current = Math.sin(phase);
    let sample = 0;
    for (let k = 0; k < count; k++) {
      sample += amps[k] * current;
      const next = 2 * c * current - previous;
      previous = current;
      current = next;
    }
    const envelope = i < attack ? i / attack : 1;
    out[quiet + i] = scale * envelope * sample + noiseLevel * gaussian(random) + roomLevel * gaussian(random);
  }
  return out;
}
