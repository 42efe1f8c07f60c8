// Progress over time: the daily figures made safe to draw, summed per day, and laid out as an SVG
// chart of exercises (bars) and success rate (a line) on one time axis.
import type { DailyEntry } from "../../api";
import { levelOfMode } from "../../music";

/** How far back the chart looks. */
export const chartDays = 180;

/** The fewest days the axis spans, so that a first week of training does not fill it with two fat bars. */
const minimumSpanDays = 14;

export interface DailyPoint {
  date: string;
  exercises: number;
  correct: number;
  /** Whole percent of correct answers that day. */
  successPercentage: number;
}

/** A lesson that has days in the figures; `id` is the value of the chart's lesson choice. */
export interface ChartLesson {
  id: string;
  mode: DailyEntry["mode"];
  lesson: number;
}

const datePattern = /^\d{4}-\d{2}-\d{2}$/;

const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= 0;

/** The entries of a daily answer that can be drawn; anything else in it is left out. */
export function dailyEntries(answer: unknown): DailyEntry[] {
  const days = typeof answer === "object" && answer !== null ? (answer as { days?: unknown }).days : null;
  if (!Array.isArray(days)) return [];
  return days.filter((entry): entry is DailyEntry => {
    if (typeof entry !== "object" || entry === null) return false;
    const { date, mode, lesson, exercises, correct } = entry as Record<string, unknown>;
    return (
      typeof date === "string" &&
      datePattern.test(date) &&
      typeof mode === "string" &&
      isCount(lesson) &&
      isCount(exercises) &&
      exercises > 0 &&
      isCount(correct) &&
      correct <= exercises
    );
  });
}

function chartLessonId(entry: Pick<DailyEntry, "mode" | "lesson">): string {
  return `${entry.mode}|${entry.lesson}`;
}

/** The lessons present, in level order then lesson number; results without a mode come last. */
export function chartLessons(entries: readonly DailyEntry[]): ChartLesson[] {
  const found = new Map<string, ChartLesson>();
  for (const entry of entries) {
    const id = chartLessonId(entry);
    if (!found.has(id)) found.set(id, { id, mode: entry.mode, lesson: entry.lesson });
  }
  const rank = (mode: string) => (mode === "unspecified" ? 99 : levelOfMode(mode));
  return [...found.values()].sort((a, b) => rank(a.mode) - rank(b.mode) || a.lesson - b.lesson);
}

/** One point per day with answers, oldest first: all lessons summed, or the one lesson chosen. */
export function dailySeries(entries: readonly DailyEntry[], lessonId: string | null): DailyPoint[] {
  const byDate = new Map<string, { exercises: number; correct: number }>();
  for (const entry of entries) {
    if (lessonId !== null && chartLessonId(entry) !== lessonId) continue;
    const day = byDate.get(entry.date) ?? { exercises: 0, correct: 0 };
    day.exercises += entry.exercises;
    day.correct += entry.correct;
    byDate.set(entry.date, day);
  }
  return [...byDate.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([date, { exercises, correct }]) => ({
      date,
      exercises,
      correct,
      successPercentage: Math.round((100 * correct) / exercises),
    }));
}

const dayMs = 86_400_000;

/** Days since the epoch of a YYYY-MM-DD date, free of time zones and daylight saving. */
function dayNumber(date: string): number {
  const [y, m, d] = date.split("-").map(Number);
  return Math.round(Date.UTC(y, m - 1, d) / dayMs);
}

function dateOfDay(day: number): string {
  return new Date(day * dayMs).toISOString().slice(0, 10);
}

/** The local calendar date of a moment, as the server's daily figures name it. */
export function localDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/**
 * The smallest of 1, 2, 4, 6, 8, 10, 20, 40… at or above `value`: a round top for the exercise axis
 * whose half is a whole number too, close enough above the tallest bar to leave little room empty.
 */
export function roundedTop(value: number): number {
  if (value <= 1) return 1;
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of [1, 2, 4, 6, 8, 10]) if (step * power >= value) return step * power;
  return 10 * power;
}

export interface ChartBox {
  width: number;
  height: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The drawing's own units (the SVG scales them to its box); the margins hold the axis labels. */
export const chartBox: ChartBox = { width: 640, height: 220, left: 40, right: 36, top: 12, bottom: 28 };

export interface ChartGeometry {
  box: ChartBox;
  bars: { date: string; x: number; y: number; width: number; height: number }[];
  line: { date: string; x: number; y: number }[];
  /** The line's `points` attribute. */
  points: string;
  rateTicks: { label: string; y: number }[];
  countTicks: { label: string; y: number }[];
  /** The first and last day of the axis, YYYY-MM-DD: what the chart's title names. */
  firstDay: string;
  lastDay: string;
  /** Days (YYYY-MM-DD) written under the axis; the screen writes them in the interface language. */
  dateTicks: { date: string; x: number; anchor: "start" | "middle" | "end" }[];
}

const round1 = (n: number) => Math.round(n * 10) / 10;

/**
 * Lays the series out on one slot per day, from the first day with answers (but at least
 * `minimumSpanDays` and at most `chartDays` back) up to `today`. Bars rise from the bottom to the
 * day's exercises on a rounded scale; the line joins the days' success rates on 0 to 100 %.
 */
export function chartGeometry(series: readonly DailyPoint[], today: string, box = chartBox): ChartGeometry {
  const last = dayNumber(today);
  const windowStart = last - chartDays + 1;
  const first = series.length > 0 ? dayNumber(series[0].date) : last;
  const start = Math.max(windowStart, Math.min(first, last - minimumSpanDays + 1));
  const slots = last - start + 1;
  const plotWidth = box.width - box.left - box.right;
  const plotHeight = box.height - box.top - box.bottom;
  const bottom = box.height - box.bottom;
  const slot = plotWidth / slots;
  const barWidth = Math.min(24, Math.max(1, slot * 0.7));
  const top = roundedTop(Math.max(0, ...series.map((p) => p.exercises)));

  const shown = series.filter((p) => dayNumber(p.date) >= start && dayNumber(p.date) <= last);
  const centre = (date: string) => box.left + (dayNumber(date) - start + 0.5) * slot;
  const bars = shown.map((p) => {
    const height = (p.exercises / top) * plotHeight;
    return {
      date: p.date,
      x: round1(centre(p.date) - barWidth / 2),
      y: round1(bottom - height),
      width: round1(barWidth),
      height: round1(height),
    };
  });
  const line = shown.map((p) => ({
    date: p.date,
    x: round1(centre(p.date)),
    y: round1(bottom - (p.successPercentage / 100) * plotHeight),
  }));
  const startDate = dateOfDay(start);
  return {
    box,
    bars,
    line,
    points: line.map((p) => `${p.x},${p.y}`).join(" "),
    rateTicks: [0, 50, 100].map((v) => ({ label: `${v}%`, y: round1(bottom - (v / 100) * plotHeight) })),
    countTicks: [0, top / 2, top]
      .filter((v) => Number.isInteger(v))
      .map((v) => ({ label: String(v), y: round1(bottom - (v / top) * plotHeight) })),
    firstDay: startDate,
    lastDay: today,
    dateTicks: [
      { date: startDate, x: box.left, anchor: "start" },
      { date: today, x: box.width - box.right, anchor: "end" },
    ],
  };
}
