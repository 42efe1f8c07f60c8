import { describe, expect, it } from "vitest";
import {
  buildMasteredLessons,
  isLessonUnlocked,
  isMasteryReport,
  isNoteButtonActive,
  lessonById,
  levelOfMode,
  modeOfLevel,
  noteButtons,
  type LessonMasteryReport,
} from "./curriculum";
import type { Mode, NoteName } from "../shared/musicTypes";

function activeButtons(playableNotes: readonly NoteName[], mode: Mode): number[] {
  return noteButtons.filter((b) => isNoteButtonActive(b, { playableNotes }, mode)).map((b) => b.number);
}

describe("levels and lessons", () => {
  it.each<[number, Mode]>([
    [1, "major"],
    [4, "diminished"],
    [5, "augmented"],
    [0, "major"],
    [6, "major"],
    [2.5, "major"],
  ])("modeOfLevel(%s) is %s", (level, mode) => {
    expect(modeOfLevel(level)).toBe(mode);
  });

  it.each([
    ["augmented", 5],
    ["diminished", 4],
    ["dominant7", 3],
    ["unspecified", 1],
    ["Minor", 1],
  ])("levelOfMode(%s) is %i", (mode, level) => {
    expect(levelOfMode(mode)).toBe(level);
  });

  it("falls back to lesson 1 for an unknown id", () => {
    expect(lessonById(7)).toBe(lessonById(1));
    expect(lessonById(6).octaves).toBe("all");
  });
});

describe("note buttons", () => {
  it.each<[string, readonly NoteName[], Mode, number[]]>([
    ["lesson 1 in major", lessonById(1).playableNotes, "major", [1, 3, 5, 8]],
    ["lesson 1 in augmented", lessonById(1).playableNotes, "augmented", [1, 3, 5, 8]],
    ["lesson 2 in augmented", lessonById(2).playableNotes, "augmented", [1, 3, 5, 8]],
    ["lesson 4 in minor", lessonById(4).playableNotes, "minor", [1, 2, 3, 4, 5, 6, 7, 8]],
    ["a pool of HighDo alone", ["HighDo"], "major", [8]],
    ["a pool of Do alone", ["Do"], "major", [1]],
    ["a pool of Re and Fa", ["Re", "Fa"], "major", [2, 4]],
  ])("%s activates %j", (_, notes, mode, buttons) => {
    expect(activeButtons(notes, mode)).toEqual(buttons);
  });
});

describe("lesson unlocking", () => {
  const unlocked = (mastered: string[]) => {
    const set = new Set(mastered);
    const open: string[] = [];
    for (let level = 1; level <= 5; level++)
      for (let lesson = 1; lesson <= 6; lesson++)
        if (isLessonUnlocked(level, lesson, true, set)) open.push(`${level}-${lesson}`);
    return open;
  };

  it.each<[string[], string[]]>([
    [[], ["1-1"]],
    [["1-1"], ["1-1", "1-2"]],
    [["1-6"], ["1-1", "2-1"]],
    [
      ["2-3", "5-6"],
      ["1-1", "2-4"],
    ],
  ])("mastering %j opens %j", (mastered, open) => {
    expect(unlocked(mastered)).toEqual(open);
  });

  it("opens everything to a user who is not logged in", () => {
    expect(isLessonUnlocked(5, 6, false, new Set())).toBe(true);
    expect(isLessonUnlocked(3, 1, false, new Set(["1-1"]))).toBe(true);
  });
});

describe("buildMasteredLessons", () => {
  const report: LessonMasteryReport = {
    summaryByLesson: [
      { mode: "minor", lesson: 4, mastered: true },
      { mode: "major", lesson: null, mastered: true },
      { mode: "major", mastered: true },
      { mode: "dominant7", lesson: 2, mastered: false },
      { mode: "unspecified", lesson: 2, mastered: true },
      { mode: "augmented", lesson: 6, mastered: true },
    ],
  };

  it("keeps mastered entries with a lesson, unknown modes counting for level 1", () => {
    expect([...buildMasteredLessons(true, report)]).toEqual(["2-4", "1-2", "5-6"]);
  });

  it("is empty when nobody is logged in or the list is missing", () => {
    expect(buildMasteredLessons(false, report).size).toBe(0);
    expect(buildMasteredLessons(true, {}).size).toBe(0);
    expect(buildMasteredLessons(true, { summaryByLesson: null }).size).toBe(0);
  });
});

describe("isMasteryReport", () => {
  it.each<[string, unknown, boolean]>([
    ["a full report", { summaryByLesson: [{ mode: "major", lesson: 1, mastered: true }] }, true],
    ["a report without the lesson list", { summary: [] }, true],
    ["a report whose lesson list is null", { summaryByLesson: null }, true],
    ["a null body", null, false],
    ["a list as body", [], false],
    ["a text as body", "ok", false],
    ["a null entry among the lessons", { summaryByLesson: [{ mode: "major", lesson: 1 }, null] }, false],
    ["a number as an entry", { summaryByLesson: [3] }, false],
    ["a lesson list that is not a list", { summaryByLesson: { mode: "major" } }, false],
  ])("%s: %s", (_, report, readable) => {
    expect(isMasteryReport(report)).toBe(readable);
  });
});
