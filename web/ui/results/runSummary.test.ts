import { describe, expect, it } from "vitest";
import type { NoteName } from "../../music";
import { mistakenNotes, practicePool, resultsButtons, successRate, verdictKey } from "./runSummary";

describe("mistakenNotes", () => {
  it("sorts by count, highest first, keeping the first-failure order among equal counts", () => {
    const list = mistakenNotes(
      new Map<NoteName, number>([
        ["Sol", 1],
        ["Re", 2],
        ["Fa", 2],
      ]),
    );
    expect(list).toEqual([
      { note: "Re", count: 2 },
      { note: "Fa", count: 2 },
      { note: "Sol", count: 1 },
    ]);
    expect(practicePool(list)).toEqual(["Re", "Fa", "Sol"]);
  });

  it("keeps Do and HighDo apart", () => {
    const list = mistakenNotes(
      new Map<NoteName, number>([
        ["HighDo", 1],
        ["Do", 3],
      ]),
    );
    expect(practicePool(list)).toEqual(["Do", "HighDo"]);
  });
});

describe("success rate and verdict", () => {
  it.each([
    [199, 200, 0, 100, "perfectScore"],
    [0, 0, 0, 0, "keepPracticing"],
    [0, 0, 3, 0, "keepPracticing"],
    [1, 3, 0, 33, "keepPracticing"],
    // Eight right at the first try and two time-outs without a try: the silences are failed tries.
    [8, 8, 2, 80, "keepPracticing"],
    // Retries still count: three right after six tries and one untried time-out.
    [3, 6, 1, 43, "keepPracticing"],
  ])(
    "%i right of %i tries and %i untried time-outs: %i %%, %s",
    (correct, attempts, untried, rate, verdict) => {
      const totals = { exercises: 0, correct, attempts, untriedTimeouts: untried };
      expect(successRate(totals)).toBe(rate);
      expect(verdictKey(successRate(totals))).toBe(verdict);
    },
  );
});

describe("resultsButtons", () => {
  const all = { canGoToProgress: true, canPracticeMistakes: true };
  it.each([
    [
      "normal run, mistakes, logged in",
      false,
      true,
      true,
      ["practiceMistakenNotesBtn", "seeYourProgress", "returnHome"],
    ],
    ["normal run, mistakes, anonymous", false, true, false, ["practiceMistakenNotesBtn", "returnHome"]],
    ["normal run, no mistakes, logged in", false, false, true, ["seeYourProgress", "returnHome"]],
    ["normal run, no mistakes, anonymous", false, false, false, ["returnHome"]],
    ["practice run, mistakes", true, true, true, ["continuePracticingBtn", "returnToLessonBtn"]],
    ["practice run, no mistakes", true, false, true, ["returnToLessonBtn"]],
  ])("%s", (_name, isPracticeSession, hasMistakes, loggedIn, labels) => {
    const buttons = resultsButtons({ isPracticeSession, hasMistakes, loggedIn, ...all });
    expect(buttons.map((b) => b.label)).toEqual(labels);
  });

  it("uses the primary colour for the way on and offers only the operations given", () => {
    expect(resultsButtons({ isPracticeSession: true, hasMistakes: true, loggedIn: true, ...all })).toEqual([
      { action: "practiceMistakes", label: "continuePracticingBtn", variant: "primary" },
      { action: "returnToLesson", label: "returnToLessonBtn", variant: "secondary" },
    ]);
    const bare = resultsButtons({
      isPracticeSession: false,
      hasMistakes: true,
      loggedIn: true,
      canGoToProgress: false,
      canPracticeMistakes: false,
    });
    expect(bare).toEqual([{ action: "returnHome", label: "returnHome", variant: "primary" }]);
  });
});
