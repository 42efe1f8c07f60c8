// What each degree is heard as: the sentences, the table's cells and the notes to practise, from the
// server's confusion report.
import type { ConfusionReport, ConfusionRow } from "../../api";
import { noteDisplayName, type Mode, type NoteName, type NoteNomenclature } from "../../music";

/** A degree and what it was answered as first, how often, and in what share of the times it was asked. */
export interface Confusion {
  asked: NoteName;
  heardAs: NoteName;
  count: number;
  percent: number;
}

/** Shades of a cell, from no confusion to one given at least half the time. */
export type Shade = 0 | 1 | 2 | 3 | 4;

export interface ConfusionCell {
  answer: NoteName;
  /** The right answer's cell: nothing to count there. */
  right: boolean;
  count: number;
  percent: number;
  shade: Shade;
}

function percentOf(count: number, asked: number): number {
  return asked > 0 ? Math.round((100 * count) / asked) : 0;
}

function count(counts: ConfusionRow["firstWrong"], note: NoteName): number {
  const value = counts[note];
  return typeof value === "number" && value > 0 ? value : 0;
}

/** Do answers HighDo too. */
function isRightAnswer(asked: NoteName, answer: NoteName): boolean {
  return answer === asked || (asked === "HighDo" && answer === "Do");
}

/** The answers a user can give: the mode's degrees but HighDo, which is answered as Do. */
export function answerDegrees(report: ConfusionReport): NoteName[] {
  return report.degrees.filter((degree) => degree !== "HighDo");
}

/**
 * The most frequent confusions by first wrong answer: most often first, then the larger share of
 * its asked degree, then in scale order.
 */
export function topConfusions(report: ConfusionReport, limit = 3): Confusion[] {
  const found: Confusion[] = [];
  for (const row of report.rows) {
    for (const answer of answerDegrees(report)) {
      const n = count(row.firstWrong, answer);
      if (n > 0 && !isRightAnswer(row.note, answer)) {
        found.push({ asked: row.note, heardAs: answer, count: n, percent: percentOf(n, row.asked) });
      }
    }
  }
  // Array.prototype.sort is stable, so ties keep scale order.
  return found.sort((a, b) => b.count - a.count || b.percent - a.percent).slice(0, limit);
}

export function shadeOf(percent: number): Shade {
  if (percent <= 0) return 0;
  if (percent < 10) return 1;
  if (percent < 25) return 2;
  if (percent < 50) return 3;
  return 4;
}

/** One row's cells, in the order of `answerDegrees`. */
export function rowCells(report: ConfusionReport, row: ConfusionRow): ConfusionCell[] {
  return answerDegrees(report).map((answer) => {
    const right = isRightAnswer(row.note, answer);
    const n = right ? 0 : count(row.firstWrong, answer);
    const percent = percentOf(n, row.asked);
    return { answer, right, count: n, percent, shade: shadeOf(percent) };
  });
}

/**
 * The two degrees most often answered wrongly, by the share of their questions that got a wrong
 * first answer (then by how many): what mistake practice on this selection should ask.
 */
export function practiceDegrees(report: ConfusionReport): NoteName[] {
  const missed = report.rows
    .map((row) => {
      const wrong = answerDegrees(report).reduce(
        (sum, answer) => sum + (isRightAnswer(row.note, answer) ? 0 : count(row.firstWrong, answer)),
        0,
      );
      return { note: row.note, wrong, rate: row.asked > 0 ? wrong / row.asked : 0 };
    })
    .filter((entry) => entry.wrong > 0);
  missed.sort((a, b) => b.rate - a.rate || b.wrong - a.wrong);
  return missed.slice(0, 2).map((entry) => entry.note);
}

/**
 * A degree's name over answers in several keys: letter names would change with the key, so the
 * letter nomenclature reads as latin. HighDo is marked as the Do above.
 */
export function degreeName(note: NoteName, nomenclature: NoteNomenclature, mode: Mode): string {
  const shown = nomenclature === "anglo" ? "latin" : nomenclature;
  const name = noteDisplayName(note, shown, "C", mode);
  return note === "HighDo" ? `${name}′` : name;
}

/** "Fa heard as Mi: 40 % of the times Fa was asked", from the language's template. */
export function confusionSentence(
  template: string,
  confusion: Confusion,
  nomenclature: NoteNomenclature,
  mode: Mode,
): string {
  return template
    .replaceAll("{asked}", degreeName(confusion.asked, nomenclature, mode))
    .replaceAll("{heard}", degreeName(confusion.heardAs, nomenclature, mode))
    .replaceAll("{percent}", String(confusion.percent));
}
