// The streak of days that met the daily goal, from the daily figures in the user's local days.
import type { DailyEntry } from "../../api";

export interface Streaks {
  /** Days in a row up to today, or up to yesterday while today is not met yet. */
  current: number;
  longest: number;
}

/** The next calendar date of a YYYY-MM-DD date: by the calendar, so a day of 23 or 25 hours is one day. */
export function nextDate(date: string): string {
  const day = new Date(`${date}T00:00:00Z`);
  day.setUTCDate(day.getUTCDate() + 1);
  return day.toISOString().slice(0, 10);
}

/** The streaks of the days whose exercises, all lessons together, reach `goal`; none for a goal of 0. */
export function goalStreaks(entries: readonly DailyEntry[], goal: number, today: string): Streaks {
  if (goal <= 0) return { current: 0, longest: 0 };
  const perDay = new Map<string, number>();
  for (const entry of entries) perDay.set(entry.date, (perDay.get(entry.date) ?? 0) + entry.exercises);
  const met = [...perDay].filter(([, exercises]) => exercises >= goal).map(([date]) => date);
  met.sort();

  let longest = 0;
  let run = 0;
  let previous: string | null = null;
  for (const date of met) {
    run = previous !== null && nextDate(previous) === date ? run + 1 : 1;
    longest = Math.max(longest, run);
    previous = date;
  }
  // The last run is current when it reaches today, or yesterday: today may still be met.
  const last = previous;
  const current = last !== null && (last === today || nextDate(last) === today) ? run : 0;
  return { current, longest };
}
