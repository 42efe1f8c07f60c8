// The last drawings made, by what they show, so that a staff seen before is copied rather than laid
// out and drawn again. Bounded: the least recently used drawing goes first.
export class DrawingCache<T> {
  private readonly entries = new Map<string, T>();

  constructor(private readonly capacity: number) {}

  get size(): number {
    return this.entries.size;
  }

  get(key: string): T | undefined {
    const value = this.entries.get(key);
    if (value !== undefined) this.touch(key, value);
    return value;
  }

  set(key: string, value: T): void {
    this.touch(key, value);
    for (const oldest of this.entries.keys()) {
      if (this.entries.size <= this.capacity) break;
      this.entries.delete(oldest);
    }
  }

  /** A Map iterates in insertion order: the entry moved to its end is the most recent. */
  private touch(key: string, value: T): void {
    this.entries.delete(key);
    this.entries.set(key, value);
  }
}
