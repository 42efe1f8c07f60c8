import { describe, expect, it } from "vitest";
import { DrawingCache } from "./drawingCache";

describe("DrawingCache", () => {
  it("keeps at most its capacity, letting the least recently used go first", () => {
    const cache = new DrawingCache<number>(2);
    cache.set("a", 1);
    cache.set("b", 2);
    expect(cache.get("a")).toBe(1); // now b is the oldest
    cache.set("c", 3);
    expect([cache.get("a"), cache.get("b"), cache.get("c")]).toEqual([1, undefined, 3]);
    cache.set("a", 10); // a key set again is replaced, not added
    cache.set("d", 4); // c was used after a's first use, but a was set since
    expect(cache.size).toBe(2);
    expect([cache.get("a"), cache.get("c"), cache.get("d")]).toEqual([10, undefined, 4]);
  });
});
