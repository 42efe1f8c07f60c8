// The days in a row that met the daily goal: now, and the most so far.
import { useLanguage } from "../../i18n";
import type { Streaks } from "./streak";
import "./streak.css";

export function StreakLine({ streaks }: { streaks: Streaks }) {
  const { t } = useLanguage();
  const days = (n: number) => (n === 1 ? t("streakOneDay") : t("streakDays").replace("{days}", String(n)));
  return (
    <dl class="progress-streaks">
      <div>
        <dt>{t("streakCurrent")}</dt>
        <dd>{days(streaks.current)}</dd>
      </div>
      <div>
        <dt>{t("streakLongest")}</dt>
        <dd>{days(streaks.longest)}</dd>
      </div>
    </dl>
  );
}
