import { describe, expect, it } from "vitest";
import type { NoteName } from "../../music";
import {
  clearPracticePool,
  goHome,
  initialShellView,
  practiceMistakes,
  showRunResults,
  showTab,
  type ShellView,
} from "./shellState";

const pool: NoteName[] = ["Re", "Fa", "Sol"];
const onResults: ShellView = {
  ...initialShellView,
  activeTab: "landing",
  showResults: true,
  practiceNotePool: ["Mi"],
};

describe("the shell's handlers", () => {
  it.each([
    ["go home", goHome, "landing", ["Mi"]],
    ["a header tab", (v: ShellView) => showTab(v, "user-manual"), "user-manual", ["Mi"]],
    ["practise mistakes", (v: ShellView) => practiceMistakes(v, pool), "landing", pool],
    ["return to the lesson", (v: ShellView) => goHome(clearPracticePool(v)), "landing", null],
  ] as const)(
    "%s hides the results, shows its view and sets the pool",
    (_name, handler, tab, expectedPool) => {
      const next = handler(onResults);
      expect(next.showResults).toBe(false);
      expect(next.activeTab).toBe(tab);
      expect(next.practiceNotePool).toEqual(expectedPool);
    },
  );

  it("keeps the view under the results, so the product button stays highlighted", () => {
    const mistakes = new Map<NoteName, number>([["Si", 2]]);
    const totals = { exercises: 4, correct: 3, attempts: 5, untriedTimeouts: 0 };
    const data = { ...initialShellView.resultsData, totals, mistakes };
    const next = showRunResults(showTab(initialShellView, "landing"), data);
    expect(next).toMatchObject({ activeTab: "landing", showResults: true, resultsData: data });
  });

  it("copies the handed-on pool, and an empty one sets none", () => {
    const handed = ["Do", "HighDo"] as NoteName[];
    const next = practiceMistakes(initialShellView, handed);
    handed.push("Re");
    expect(next.practiceNotePool).toEqual(["Do", "HighDo"]);
    expect(practiceMistakes(onResults, []).practiceNotePool).toBeNull();
  });
});
