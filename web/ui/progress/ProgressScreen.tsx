// The user's progress report: overall rating, lessons, modes and recent answers; printable.
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import {
  localTimeZoneOffset,
  type DailyEntry,
  type LessonSummary,
  type ModeSummary,
  type ProgressReport,
  type RecentExercise,
} from "../../api";
import { useLanguage, type LanguageCode, type StringKey } from "../../i18n";
import { levelModes, levels, type Mode, type NoteName, type NoteNomenclature } from "../../music";
import { useApi } from "../shell/apiContext";
import { useSession } from "../shell/SessionProvider";
import { useSettings } from "../shell/SettingsProvider";
import { Badge, Button, Card } from "../components";
import { ConfusionCard } from "./ConfusionCard";
import { chartDays, dailyEntries, localDate } from "./dailyChart";
import { ProgressChart } from "./ProgressChart";
import { StreakLine } from "./StreakLine";
import { goalStreaks } from "./streak";
import {
  lessonRating,
  modeRatings,
  overallRating,
  ratingLabelKey,
  ratingOrNoData,
  type Rating,
} from "./rating";
import {
  averageResponse,
  keyCell,
  lessonLabel,
  lessonLink,
  modeLabelKey,
  recentDetail,
  recentNote,
  recentOutcome,
  recentTime,
  reportLists,
} from "./reportRows";
import { ExportLinks, ImportButton, TransferStatus, useResultsImport } from "./ResultsTransfer";
import "./progress.css";

export interface ProgressScreenProps {
  onGoToLogin: () => void;
  onGoToLesson: (level: number, lesson: number) => void;
  onBackToTraining: () => void;
  /** Mistake practice of these notes on that lesson. */
  onPracticeLesson: (level: number, lesson: number, notes: NoteName[]) => void;
}

const emptyReport: ProgressReport = { summary: [], summaryByMode: [], summaryByLesson: [], recent: [] };

type Translate = (key: StringKey) => string;

export function ProgressScreen({
  onGoToLogin,
  onGoToLesson,
  onBackToTraining,
  onPracticeLesson,
}: ProgressScreenProps) {
  const { t, lang } = useLanguage();
  const api = useApi();
  const { loggedIn, username } = useSession();
  // Exercises a day that meet the user's goal; 0 shows no streak.
  const { noteNomenclature, dailyGoal } = useSettings();
  const [report, setReport] = useState<ProgressReport>(emptyReport);
  const [loading, setLoading] = useState(loggedIn);
  /** The daily figures; null until read, and while they cannot be read the chart is left out. */
  const [daily, setDaily] = useState<DailyEntry[] | null>(null);
  // An answer that arrives after the screen is gone, or after the login state changed, is dropped.
  const generation = useRef(0);

  const load = (asked: number, first: boolean) => {
    const current = () => asked === generation.current;
    api
      .apiGetResults()
      .then(
        (answer) => {
          if (current()) setReport(reportLists(answer));
        },
        () => undefined, // nothing is shown: the previous lists stay
      )
      .finally(() => {
        if (first && current()) setLoading(false);
      });
    api.apiGetDaily(chartDays, localTimeZoneOffset()).then(
      (answer) => {
        if (current()) setDaily(dailyEntries(answer));
      },
      () => undefined,
    );
  };

  useEffect(() => {
    if (!loggedIn) return;
    const asked = ++generation.current;
    setLoading(true);
    load(asked, true);
    return () => {
      generation.current++;
    };
  }, [loggedIn, api]);

  // After an import the report is read again in place, without the loading line.
  const transfer = useResultsImport(api, () => load(generation.current, false));

  if (!loggedIn) {
    return (
      <div class="progress-screen">
        <h1 class="progress-title progress-title-alone">{t("yourProgress")}</h1>
        <Card class="card-body progress-login">
          <p class="muted">{t("loginRequiredForProgress")}</p>
          <Button variant="primary" onClick={onGoToLogin}>
            {t("logInRegister")}
          </Button>
          <Button variant="outline" onClick={onBackToTraining}>
            {t("backToTraining")}
          </Button>
        </Card>
      </div>
    );
  }

  const hasSummary = report.summary.length > 0;
  const printTitle = username ? `${t("yourProgress")} — ${username}` : t("yourProgress");

  return (
    <div id="your-progress-printable" class="progress-screen print-full-width">
      <div class="progress-top no-print">
        <h1 class="progress-title">{t("yourProgress")}</h1>
        <div class="progress-top-buttons">
          <Button variant="outline" onClick={onBackToTraining}>
            {t("backToTraining")}
          </Button>
          {hasSummary && (
            <Button variant="outline" onClick={() => window.print()}>
              {t("exportPdf")}
            </Button>
          )}
          {hasSummary && <ExportLinks />}
          <ImportButton state={transfer} />
        </div>
        <TransferStatus state={transfer} />
      </div>
      <h1 class="only-print progress-print-title">{printTitle}</h1>
      {dailyGoal > 0 && daily !== null && <StreakLine streaks={goalStreaks(daily, dailyGoal, localDate())} />}
      {loading ? (
        <p class="muted progress-note" role="status">
          {t("loading")}
        </p>
      ) : !hasSummary ? (
        <Card class="card-body">
          <p class="muted progress-note">{t("noExercisesYet")}</p>
        </Card>
      ) : (
        <>
          <Card class="card-body progress-overall">
            <h2 class="card-title">{t("overallRating")}</h2>
            <RatingBadge t={t} rating={overallRating(report.summary, report.summaryByLesson)} />
          </Card>
          <LessonTable
            t={t}
            entries={report.summaryByLesson}
            nomenclature={noteNomenclature}
            onGoToLesson={onGoToLesson}
          />
          <ModeTable t={t} entries={report.summaryByMode} lessonEntries={report.summaryByLesson} />
          {daily !== null && <ProgressChart entries={daily} today={localDate()} />}
          <RecentList t={t} lang={lang} entries={report.recent} nomenclature={noteNomenclature} />
          <ConfusionCard
            api={api}
            nomenclature={noteNomenclature}
            initialMode={firstModePractised(report.summaryByMode)}
            onPractise={onPracticeLesson}
          />
        </>
      )}
    </div>
  );
}

/** The card opens on the first mode of the report that the curriculum knows. */
function firstModePractised(entries: ModeSummary[]): Mode {
  const modes: readonly string[] = levels.map((level) => levelModes[level]);
  const found = entries.find((entry) => modes.includes(entry.mode));
  return found ? (found.mode as Mode) : "major";
}

function RatingBadge({ t, rating }: { t: Translate; rating: Rating }) {
  const shown = ratingOrNoData(rating);
  return <Badge class={`rating-badge rating-${shown}`}>{t(ratingLabelKey(shown))}</Badge>;
}

/** A value under its caption; the caption is the column header for assistive technology. */
function Cell({ caption, children }: { caption: string; children: ComponentChildren }) {
  return (
    <div role="cell" class="progress-cell">
      <span class="progress-caption" aria-hidden="true">
        {caption}
      </span>
      <span class="progress-value">{children}</span>
    </div>
  );
}

/** The header row is for screen readers; sighted users read each cell's caption. */
function HeaderRow({ labels }: { labels: string[] }) {
  return (
    <div role="row" class="visually-hidden">
      {labels.map((label) => (
        <span role="columnheader" key={label}>
          {label}
        </span>
      ))}
    </div>
  );
}

function LessonTable({
  t,
  entries,
  nomenclature,
  onGoToLesson,
}: {
  t: Translate;
  entries: LessonSummary[];
  nomenclature: NoteNomenclature;
  onGoToLesson: (level: number, lesson: number) => void;
}) {
  return (
    <Card class="card-body">
      <h2 class="card-title" id="progress-by-lesson">
        {t("byLesson")}
      </h2>
      <div role="table" class="progress-table progress-lesson-table" aria-labelledby="progress-by-lesson">
        <HeaderRow
          labels={[
            t("lesson"),
            t("keySelection"),
            t("exercises"),
            t("successRate"),
            t("avgResponse"),
            t("rating"),
          ]}
        />
        {entries.map((entry, index) => {
          const label = lessonLabel(t, entry);
          const link = lessonLink(entry);
          return (
            <div
              role="row"
              class="progress-row progress-lesson-row"
              key={`${entry.mode}|${entry.lesson}|${index}`}
            >
              <div role="rowheader" class="progress-row-label">
                {link ? (
                  <button
                    type="button"
                    class="btn btn-link progress-lesson-link"
                    onClick={() => onGoToLesson(link.level, link.lesson)}
                  >
                    {label}
                  </button>
                ) : (
                  label
                )}
              </div>
              <Cell caption={t("keySelection")}>{keyCell(entry.key, nomenclature)}</Cell>
              <Cell caption={t("exercises")}>{entry.exercises}</Cell>
              <Cell caption={t("successRate")}>{entry.successPercentage}%</Cell>
              <Cell caption={t("avgResponse")}>{averageResponse(entry.avgResponseTimeMs)}</Cell>
              <Cell caption={t("rating")}>
                <RatingBadge t={t} rating={lessonRating(entry)} />
              </Cell>
            </div>
          );
        })}
      </div>
    </Card>
  );
}

function ModeTable({
  t,
  entries,
  lessonEntries,
}: {
  t: Translate;
  entries: ModeSummary[];
  lessonEntries: LessonSummary[];
}) {
  const ratings = modeRatings(entries, lessonEntries);
  return (
    <Card class="card-body">
      <h2 class="card-title" id="progress-by-mode">
        {t("byMode")}
      </h2>
      <div role="table" class="progress-table progress-mode-table" aria-labelledby="progress-by-mode">
        <HeaderRow
          labels={[t("modeSelection"), t("exercises"), t("successRate"), t("avgResponse"), t("rating")]}
        />
        {entries.map((entry, index) => (
          <div role="row" class="progress-row progress-mode-row" key={`${entry.mode}|${index}`}>
            <div role="rowheader" class="progress-row-label">
              {t(modeLabelKey(entry.mode))}
            </div>
            <Cell caption={t("exercises")}>{entry.exercises}</Cell>
            <Cell caption={t("successRate")}>{entry.successPercentage}%</Cell>
            <Cell caption={t("avgResponse")}>{averageResponse(entry.avgResponseTimeMs)}</Cell>
            <Cell caption={t("rating")}>
              <RatingBadge t={t} rating={ratings.get(entry.mode) ?? "noData"} />
            </Cell>
          </div>
        ))}
      </div>
    </Card>
  );
}

const outcomeClasses = {
  correct: "text-success",
  timedOut: "text-destructive",
  incorrect: "text-destructive",
};

function RecentList({
  t,
  lang,
  entries,
  nomenclature,
}: {
  t: Translate;
  lang: LanguageCode;
  entries: RecentExercise[];
  nomenclature: NoteNomenclature;
}) {
  return (
    <Card class="card-body no-print progress-recent">
      <h2 class="card-title" id="progress-recent">
        {t("recentExercises")}
      </h2>
      {/* Focusable so the keyboard can scroll it. */}
      <div class="progress-recent-box" role="region" aria-labelledby="progress-recent" tabIndex={0}>
        <ul class="progress-recent-list">
          {entries.map((entry, index) => {
            const detail = recentDetail(t, entry, nomenclature);
            const outcome = recentOutcome(entry);
            return (
              <li class="progress-recent-row" key={`${String(entry.id)}|${index}`}>
                <span class="progress-recent-time">{recentTime(entry.createdAt, lang)}</span>
                <span>
                  {t("level")} {entry.level}
                </span>
                <span class="progress-recent-note">{recentNote(entry, nomenclature)}</span>
                {detail !== null && <span class="progress-recent-detail">{detail}</span>}
                <span class={`progress-recent-outcome ${outcomeClasses[outcome]}`}>{t(outcome)}</span>
              </li>
            );
          })}
        </ul>
      </div>
    </Card>
  );
}
