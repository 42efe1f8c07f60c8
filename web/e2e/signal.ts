// Small measurements on rendered audio samples: loudness over a stretch of time and the strongest
// frequency.

/** Root mean square of the samples from `from` to `to` seconds. */
export function rms(samples: ArrayLike<number>, sampleRate: number, from: number, to: number): number {
  const start = Math.round(from * sampleRate);
  const end = Math.min(samples.length, Math.round(to * sampleRate));
  let sum = 0;
  for (let i = start; i < end; i++) sum += samples[i] * samples[i];
  return end > start ? Math.sqrt(sum / (end - start)) : 0;
}

/** In-place radix-2 FFT; `re.length` must be a power of two. */
function fft(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const angle = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k++) {
        const wr = Math.cos(angle * k);
        const wi = Math.sin(angle * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

/**
 * The frequency of the strongest spectral peak in `size` samples from `from` seconds (Hann window,
 * interpolated between bins on the log magnitudes).
 */
export function peakFrequency(
  samples: ArrayLike<number>,
  sampleRate: number,
  from: number,
  size = 16384,
): number {
  const start = Math.round(from * sampleRate);
  if (start + size > samples.length) throw new Error("not enough samples for the spectrum");
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  for (let i = 0; i < size; i++)
    re[i] = samples[start + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size));
  fft(re, im);
  const magnitude = (k: number) => Math.log(Math.hypot(re[k], im[k]) + 1e-12);
  let best = 1;
  for (let k = 2; k < size / 2 - 1; k++) if (magnitude(k) > magnitude(best)) best = k;
  const [left, mid, right] = [magnitude(best - 1), magnitude(best), magnitude(best + 1)];
  const offset = (0.5 * (left - right)) / (left - 2 * mid + right);
  return ((best + offset) * sampleRate) / size;
}
