// A thin bar of today's exercises against the daily goal, with its text.
import { useLanguage } from "../../i18n";
import { goalFill, goalText } from "./dailyGoal";

export function DailyGoalBar({ count, goal }: { count: number; goal: number }) {
  const { t } = useLanguage();
  const text = goalText(t("dailyGoalToday"), count, goal);
  return (
    <div class="daily-goal">
      <div
        class="daily-goal-track"
        role="progressbar"
        aria-label={t("dailyGoalLabel")}
        aria-valuemin={0}
        aria-valuemax={goal}
        aria-valuenow={Math.min(count, goal)}
        aria-valuetext={text}
      >
        <div
          class={`daily-goal-fill${count >= goal ? " daily-goal-met" : ""}`}
          style={{ width: `${goalFill(count, goal) * 100}%` }}
        />
      </div>
      <span class="daily-goal-text">{text}</span>
    </div>
  );
}
