// Today's exercises against the daily goal: the bar's text and fill, and the count itself, read from
// the server's daily figures and raised by every result it then stores.
import { useEffect, useState } from "preact/hooks";
import { localTimeZoneOffset, type ApiClient, type DailyEntry } from "../../api";
import { localDate } from "../progress/dailyChart";

/** "12 / 20 today", from the language's template. */
export function goalText(template: string, count: number, goal: number): string {
  return template.replace("{count}", String(count)).replace("{goal}", String(goal));
}

/** How full the bar is, from 0 to 1; past the goal it stays full. */
export function goalFill(count: number, goal: number): number {
  return goal > 0 ? Math.min(1, Math.max(0, count / goal)) : 0;
}

/** Today's exercises in the daily figures, all lessons together. */
export function todayCount(entries: readonly DailyEntry[], today: string): number {
  return entries.reduce((sum, entry) => sum + (entry.date === today ? entry.exercises : 0), 0);
}

type GoalApi = Pick<ApiClient, "apiPostResult" | "apiGetDaily">;

/**
 * Today's count while `active` (null until read or when it cannot be), and the client to give the
 * engine: the same one, counting each result the server stored.
 */
export function useTodayCount<A extends GoalApi>(api: A, active: boolean): { count: number | null; api: A } {
  const [count, setCount] = useState<number | null>(null);
  // The engine keeps the client it was made with: this one counts into the latest state.
  const [counting] = useState<A>(() => ({
    ...api,
    apiPostResult: (result) =>
      api.apiPostResult(result).then(() => setCount((n) => (n === null ? n : n + 1))),
  }));

  // Read when the screen opens, before any question of it is answered.
  useEffect(() => {
    if (!active) return;
    let current = true;
    api.apiGetDaily(1, localTimeZoneOffset()).then(
      (answer) => {
        if (current) setCount(todayCount(answer.days, localDate()));
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [api, active]);

  return { count, api: counting };
}
