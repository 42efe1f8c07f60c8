import { describe, expect, it } from "vitest";
import type { ConfusionReport } from "../../api";
import {
  confusionSentence,
  degreeName,
  practiceDegrees,
  rowCells,
  shadeOf,
  topConfusions,
} from "./confusion";

const degrees = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"] as const;

/** A major report with these rows; the other degrees asked 10 times without a wrong answer. */
function report(
  rows: Partial<Record<(typeof degrees)[number], [number, Record<string, number>]>>,
): ConfusionReport {
  return {
    mode: "major",
    lesson: 2,
    answers: 200,
    recorded: 200,
    degrees: [...degrees],
    rows: degrees.map((note) => {
      const [asked, firstWrong] = rows[note] ?? [10, {}];
      return { note, asked, firstWrong, allWrong: firstWrong };
    }),
  };
}

const fixture = report({
  Fa: [10, { Mi: 4, Sol: 1 }],
  Si: [8, { Do: 2, La: 4 }],
  HighDo: [5, { Si: 4, Do: 3 }], // a Do for HighDo cannot be wrong: left out
  Re: [20, { Mi: 1 }],
});

describe("the confusion card's figures", () => {
  it("names the three most frequent confusions, with their share of the times asked", () => {
    // Four times each: the larger share first.
    expect(topConfusions(fixture)).toEqual([
      { asked: "HighDo", heardAs: "Si", count: 4, percent: 80 },
      { asked: "Si", heardAs: "La", count: 4, percent: 50 },
      { asked: "Fa", heardAs: "Mi", count: 4, percent: 40 },
    ]);
    expect(topConfusions(fixture, 5).slice(3)).toEqual([
      { asked: "Si", heardAs: "Do", count: 2, percent: 25 },
      { asked: "Fa", heardAs: "Sol", count: 1, percent: 10 },
    ]);
    const sentences = topConfusions(fixture).map((c) =>
      confusionSentence(
        "{asked} heard as {heard}: {percent} % of the times {asked} was asked",
        c,
        "latin",
        "major",
      ),
    );
    expect(sentences).toEqual([
      "Do′ heard as Si: 80 % of the times Do′ was asked",
      "Si heard as La: 50 % of the times Si was asked",
      "Fa heard as Mi: 40 % of the times Fa was asked",
    ]);
  });

  it("gives nothing to say when nothing was answered wrongly", () => {
    expect(topConfusions(report({}))).toEqual([]);
    expect(practiceDegrees(report({}))).toEqual([]);
  });

  it("shades each cell by its share and marks the right answer's cell", () => {
    const fa = rowCells(fixture, fixture.rows[3]);
    expect(fa.map((cell) => cell.answer)).toEqual(["Do", "Re", "Mi", "Fa", "Sol", "La", "Si"]);
    expect(fa.map((cell) => [cell.right, cell.percent, cell.shade])).toEqual([
      [false, 0, 0],
      [false, 0, 0],
      [false, 40, 3],
      [true, 0, 0],
      [false, 10, 2],
      [false, 0, 0],
      [false, 0, 0],
    ]);
    expect(rowCells(fixture, fixture.rows[7])[0]).toMatchObject({ answer: "Do", right: true, count: 0 });
    expect([0, 1, 9, 10, 24, 25, 49, 50, 100].map(shadeOf)).toEqual([0, 1, 1, 2, 2, 3, 3, 4, 4]);
  });

  it("practises the two degrees whose questions were most often answered wrongly", () => {
    // HighDo 4 of 5, Si 6 of 8, Fa 5 of 10, Re 1 of 20.
    expect(practiceDegrees(fixture)).toEqual(["HighDo", "Si"]);
    expect(practiceDegrees(report({ Re: [20, { Mi: 1 }] }))).toEqual(["Re"]);
  });

  it("names degrees in latin when the letter names would change with the key", () => {
    expect(degreeName("Mi", "anglo", "minor")).toBe("Mi♭");
    expect(degreeName("Mi", "latin", "minor")).toBe("Mi♭");
    expect(degreeName("HighDo", "anglo", "major")).toBe("Do′");
    expect(degreeName("Sol", "latinMono", "major")).toBe("Sol");
  });
});
