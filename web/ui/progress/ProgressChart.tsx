// Progress over time: success rate (line) and exercises (bars) per day, for all lessons or one, with
// the same figures as a table for those who cannot see the drawing.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { DailyEntry } from "../../api";
import { formatDay, formatDayRange, useLanguage, type LanguageCode, type StringKey } from "../../i18n";
import { Button, Card, Select } from "../components";
import {
  chartBox,
  chartGeometry,
  chartLessons,
  dailySeries,
  type ChartGeometry,
  type ChartLesson,
  type DailyPoint,
} from "./dailyChart";
import { lessonLabel } from "./reportRows";

export interface ProgressChartProps {
  entries: readonly DailyEntry[];
  /** The user's local date, YYYY-MM-DD: the chart's last day. */
  today: string;
}

const allLessons = "";

export function ProgressChart({ entries, today }: ProgressChartProps) {
  const { t, lang } = useLanguage();
  const [chosen, setChosen] = useState(allLessons);
  const width = useDrawingWidth();
  const [tableShown, setTableShown] = useState(false);
  const lessons = chartLessons(entries);
  // A lesson no longer in the figures falls back to all of them.
  const lessonId = lessons.some((l) => l.id === chosen) ? chosen : allLessons;
  const series = dailySeries(entries, lessonId === allLessons ? null : lessonId);
  // Drawn in the element's own pixels, so that the labels keep their size on a narrow window.
  const geometry = chartGeometry(series, today, { ...chartBox, width: Math.max(minimumWidth, width.value) });
  const span = formatDayRange(geometry.firstDay, geometry.lastDay, lang);

  return (
    <Card class="card-body progress-chart">
      <div ref={width.ref}>
        <div class="progress-chart-head">
          <div>
            <h2 class="card-title" id="progress-chart-title">
              {t("progressOverTime")}
            </h2>
            {series.length > 0 && <p class="small muted progress-chart-span">{span}</p>}
          </div>
          {lessons.length > 0 && (
            <div class="progress-chart-lesson no-print">
              <Select
                id="progress-chart-lesson"
                label={t("lesson")}
                value={lessonId}
                options={[
                  { value: allLessons, label: t("allLessons") },
                  ...lessons.map((l) => ({ value: l.id, label: lessonLabel(t, l) })),
                ]}
                onChange={setChosen}
              />
            </div>
          )}
        </div>
        {series.length === 0 ? (
          <p class="muted progress-note progress-chart-empty">{t("noRecentDays")}</p>
        ) : (
          <>
            <ChartDrawing
              t={t}
              lang={lang}
              g={geometry}
              span={span}
              lesson={lessons.find((l) => l.id === lessonId)}
            />
            <Legend t={t} />
            <div class="progress-chart-table-toggle no-print">
              <Button
                variant="outline"
                aria-expanded={tableShown}
                aria-controls={tableShown ? "progress-chart-table" : undefined}
                onClick={() => setTableShown((shown) => !shown)}
              >
                {tableShown ? t("hideTable") : t("showTable")}
              </Button>
            </div>
            {tableShown && <ChartTable t={t} lang={lang} series={series} />}
          </>
        )}
      </div>
    </Card>
  );
}

type Translate = (key: StringKey) => string;

/** Below this the drawing is scaled down rather than squeezed. */
const minimumWidth = 280;

/** The width of the card's content, followed as the window changes; the drawing's own until known. */
function useDrawingWidth() {
  const ref = useRef<HTMLDivElement>(null);
  const [value, setValue] = useState(chartBox.width);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const inner = element.clientWidth;
      if (inner > 0) setValue(Math.round(Math.min(inner, chartBox.width)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return { ref, value };
}

function ChartDrawing(props: {
  t: Translate;
  lang: LanguageCode;
  g: ChartGeometry;
  span: string;
  lesson?: ChartLesson;
}) {
  const { t, lang, g, span, lesson } = props;
  const { box } = g;
  const scope = lesson ? lessonLabel(t, lesson) : t("allLessons");
  const name = `${t("successRate")} · ${t("exercisesPerDay")} — ${scope}, ${span}`;
  return (
    <svg
      class="progress-chart-svg"
      viewBox={`0 0 ${box.width} ${box.height}`}
      role="img"
      aria-label={name}
      preserveAspectRatio="xMidYMid meet"
    >
      <g class="chart-grid">
        {g.rateTicks.map((tick) => (
          <line key={tick.label} x1={box.left} x2={box.width - box.right} y1={tick.y} y2={tick.y} />
        ))}
      </g>
      <g class="chart-bars">
        {g.bars.map((bar) => (
          <rect key={bar.date} x={bar.x} y={bar.y} width={bar.width} height={bar.height} rx={1.5} />
        ))}
      </g>
      <polyline class="chart-line" points={g.points} />
      <g class="chart-dots">
        {g.line.map((p) => (
          <circle key={p.date} cx={p.x} cy={p.y} r={3} />
        ))}
      </g>
      <g class="chart-axis chart-axis-rate" aria-hidden="true">
        {g.rateTicks.map((tick) => (
          <text key={tick.label} x={box.left - 6} y={tick.y} text-anchor="end" dominant-baseline="middle">
            {tick.label}
          </text>
        ))}
      </g>
      <g class="chart-axis" aria-hidden="true">
        {g.countTicks.map((tick) => (
          <text
            key={tick.label}
            x={box.width - box.right + 6}
            y={tick.y}
            text-anchor="start"
            dominant-baseline="middle"
          >
            {tick.label}
          </text>
        ))}
        {g.dateTicks.map((tick) => (
          <text key={tick.date} x={tick.x} y={box.height - 8} text-anchor={tick.anchor}>
            {formatDay(tick.date, lang)}
          </text>
        ))}
      </g>
    </svg>
  );
}

function Legend({ t }: { t: Translate }) {
  return (
    <ul class="progress-chart-legend" aria-hidden="true">
      <li>
        <span class="legend-swatch legend-line" />
        {t("successRate")}
      </li>
      <li>
        <span class="legend-swatch legend-bar" />
        {t("exercisesPerDay")}
      </li>
    </ul>
  );
}

function ChartTable({ t, lang, series }: { t: Translate; lang: LanguageCode; series: DailyPoint[] }) {
  return (
    // Focusable so the keyboard can scroll it.
    <div
      class="progress-chart-table-box"
      id="progress-chart-table"
      role="region"
      aria-labelledby="progress-chart-title"
      tabIndex={0}
    >
      <table class="progress-chart-table">
        <caption class="visually-hidden">{t("progressOverTime")}</caption>
        <thead>
          <tr>
            <th scope="col">{t("date")}</th>
            <th scope="col">{t("exercises")}</th>
            <th scope="col">{t("successRate")}</th>
          </tr>
        </thead>
        <tbody>
          {series.map((p) => (
            <tr key={p.date}>
              <th scope="row">{formatDay(p.date, lang, true)}</th>
              <td>{p.exercises}</td>
              <td>{p.successPercentage}%</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
