// A uniform source on [0, 1), injectable so that tests can fix every draw.
export type RandomSource = () => number;

export const defaultRandom: RandomSource = () => Math.random();

/** Uniform index into a list of `count` items; clamped so a source that returns 1 stays in range. */
export function randomIndex(count: number, random: RandomSource): number {
  return Math.min(count - 1, Math.floor(random() * count));
}
