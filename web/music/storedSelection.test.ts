import { describe, expect, it } from "vitest";
import { levelLessonStorageKey, loadLevelLessonSelection, saveLevelLessonSelection } from "./storedSelection";
import { failingStorage, memoryStorage } from "./testing/fakes";

describe("loadLevelLessonSelection", () => {
  it.each<[string, string | undefined, { level: number; lesson: number } | null]>([
    ["nothing stored", undefined, null],
    ["an empty text", "", null],
    ["a full selection", '{"level":5,"lesson":6}', { level: 5, lesson: 6 }],
    ["a level given as text", '{"level":"2","lesson":2}', { level: 1, lesson: 2 }],
    ["a fractional level and a zero lesson", '{"level":2.5,"lesson":0}', { level: 1, lesson: 1 }],
    ["a lesson out of range", '{"level":3,"lesson":9}', { level: 3, lesson: 1 }],
    ["text that is not JSON", "{level:2", null],
    ["JSON null", "null", null],
    ["a JSON number", "7", { level: 1, lesson: 1 }],
    ["a JSON list", "[2,3]", { level: 1, lesson: 1 }],
  ])("%s", (_, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [levelLessonStorageKey]: stored });
    expect(loadLevelLessonSelection(storage)).toEqual(expected);
  });

  it("gives none when storage cannot be read", () => {
    expect(loadLevelLessonSelection(failingStorage)).toBeNull();
  });
});

describe("saveLevelLessonSelection", () => {
  it("writes exactly the two members, level first", () => {
    const storage = memoryStorage();
    saveLevelLessonSelection({ level: 2, lesson: 3 }, storage);
    expect(storage.items.get(levelLessonStorageKey)).toBe('{"level":2,"lesson":3}');
  });

  it("ignores a failing write", () => {
    expect(() => saveLevelLessonSelection({ level: 2, lesson: 3 }, failingStorage)).not.toThrow();
  });
});
