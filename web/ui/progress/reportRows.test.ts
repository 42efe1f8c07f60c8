import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { NoteName, NoteNomenclature } from "../../music";
import { translator } from "../../i18n";
import {
  averageResponse,
  keyCell,
  lessonLabel,
  lessonLink,
  recentDetail,
  recentNote,
  recentOutcome,
  recentTime,
  reportLists,
} from "./reportRows";

const en = translator("en");

describe("averageResponse", () => {
  it.each([
    [null, "—"],
    [2000, "2.0s"],
    [1234, "1.2s"],
    [1250, "1.3s"],
    [0, "0.0s"],
  ])("%s ms reads %s", (ms, text) => {
    expect(averageResponse(ms)).toBe(text);
  });
});

describe("recentDetail", () => {
  it.each([
    [{ key: "Bb", mode: "dominant7", octaves: "3" }, "en", "latin", "Si♭ · Dominant 7 · 3 oct"],
    [{ key: "Bb", mode: "minor", octaves: "1" }, "pt", "anglo", "B♭ · Menor · 1 oit"],
    [{ key: "", mode: null, octaves: "" }, "en", "latin", null],
    [{ key: null, mode: null, octaves: null }, "en", "latin", null],
    [{ key: null, mode: "", octaves: "all" }, "en", "latin", "All oct"],
    [{ key: null, mode: "", octaves: "all" }, "it", "latin", "Tutte ott"],
    [{ key: "H", mode: "lydian", octaves: null }, "en", "anglo", "H · Unspecified"],
  ] as const)("%o in %s, %s", (entry, lang, nomenclature, text) => {
    expect(recentDetail(translator(lang), entry, nomenclature)).toBe(text);
  });
});

describe("recentNote", () => {
  it.each<[Parameters<typeof recentNote>[0], NoteNomenclature, string]>([
    [{ note: "HighDo", key: "C", mode: "major" }, "latin", "Do 8"],
    [{ note: "Do", key: "D", mode: "major" }, "anglo", "D 1"],
    [{ note: "Mi", key: "Eb", mode: "minor" }, "anglo", "Gb"],
    [{ note: "Mi", key: "C", mode: "minor" }, "latin", "Mi♭"],
    [{ note: "Sol", key: null, mode: null }, "anglo", "Sol"],
    [{ note: "Bogus" as NoteName, key: "C", mode: "major" }, "latin", "Bogus"],
  ])("%o in %s reads %s", (entry, nomenclature, text) => {
    expect(recentNote(entry, nomenclature)).toBe(text);
  });
});

describe("recentTime", () => {
  let savedTz: string | undefined;
  beforeAll(() => {
    savedTz = process.env.TZ;
    process.env.TZ = "America/New_York";
  });
  afterAll(() => {
    process.env.TZ = savedTz;
  });

  it.each([
    ["2024-03-05T20:07:00Z", "Mar 5, 3:07 PM"],
    ["2024-01-01T04:59:00Z", "Dec 31, 11:59 PM"],
    ["2024-07-04T04:05:00Z", "Jul 4, 12:05 AM"],
    ["2024-07-04T16:30:00Z", "Jul 4, 12:30 PM"],
    [Date.UTC(2024, 10, 11, 14, 0), "Nov 11, 9:00 AM"],
  ])("%s in New York is %s", (createdAt, text) => {
    expect(recentTime(createdAt, "en")).toBe(text);
  });

  it("follows the interface language", () => {
    expect(recentTime("2024-03-05T20:07:00Z", "it")).toBe("5 mar, 15:07");
    expect(recentTime("2024-03-05T20:07:00Z", "pt")).toBe("5 de mar., 15:07");
  });

  it.each([["not a time"], [""], [null], [undefined]])("%o shows a dash", (createdAt) => {
    expect(recentTime(createdAt, "en")).toBe("—");
  });
});

describe("lesson rows", () => {
  it.each([
    [{ mode: "dominant7", lesson: 4 }, "Dominant 7 — Lesson 4", { level: 3, lesson: 4 }],
    [{ mode: "augmented", lesson: 6 }, "Augmented — Lesson 6", { level: 5, lesson: 6 }],
    [{ mode: "lydian", lesson: 2 }, "Unspecified — Lesson 2", { level: 1, lesson: 2 }],
    [{ mode: "unspecified", lesson: 1 }, "Unspecified — Lesson 1", null],
    [{ mode: "minor", lesson: null }, "Minor — Lesson —", null],
  ] as const)("%o", (entry, label, link) => {
    expect(lessonLabel(en, entry as never)).toBe(label);
    expect(lessonLink(entry as never)).toEqual(link);
  });

  it.each([
    ["Bb", "anglo", "B♭"],
    ["D", "latin", "Re"],
    ["", "latin", "—"],
    [null, "latin", "—"],
    ["H", "latin", "H"],
  ] as const)("key %o in %s reads %s", (key, nomenclature, text) => {
    expect(keyCell(key, nomenclature)).toBe(text);
  });
});

describe("recentOutcome", () => {
  it.each([
    [true, false, "correct"],
    [false, true, "timedOut"],
    [false, false, "incorrect"],
  ])("correct %s, timed out %s: %s", (correct, timedOut, outcome) => {
    expect(recentOutcome({ correct, timedOut })).toBe(outcome);
  });
});

describe("reportLists", () => {
  it("treats null lists, null entries and a missing answer as empty", () => {
    const entry = { level: 1, successPercentage: 90 };
    expect(reportLists({ summary: [null, entry], summaryByMode: null, recent: "x" })).toEqual({
      summary: [entry],
      summaryByMode: [],
      summaryByLesson: [],
      recent: [],
    });
    expect(reportLists(null)).toEqual({ summary: [], summaryByMode: [], summaryByLesson: [], recent: [] });
  });
});
