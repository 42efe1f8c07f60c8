// The "What You Hear" card: for a mode or one of its lessons, the most frequent confusions in words
// and the table of what each degree was answered as.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ApiClient, ConfusionReport } from "../../api";
import { ModeLabelKeys, useLanguage } from "../../i18n";
import {
  lessons,
  levelModes,
  levelOfMode,
  levels,
  type Mode,
  type NoteName,
  type NoteNomenclature,
} from "../../music";
import { Button, Card, Select } from "../components";
import {
  answerDegrees,
  confusionSentence,
  degreeName,
  practiceDegrees,
  rowCells,
  topConfusions,
} from "./confusion";
import "./confusion.css";

export interface ConfusionCardProps {
  api: Pick<ApiClient, "apiGetConfusion">;
  nomenclature: NoteNomenclature;
  initialMode: Mode;
  /** Mistake practice of these notes on the lesson. */
  onPractise: (level: number, lesson: number, notes: NoteName[]) => void;
}

const allLessons = 0;

export function ConfusionCard({ api, nomenclature, initialMode, onPractise }: ConfusionCardProps) {
  const { t } = useLanguage();
  const [mode, setMode] = useState<Mode>(initialMode);
  const [lesson, setLesson] = useState(allLessons);
  /** The report of the current selection; null until it is read, and while it cannot be. */
  const [report, setReport] = useState<ConfusionReport | null>(null);
  // Only the answer to the latest selection is shown.
  const asked = useRef(0);

  useEffect(() => {
    const request = ++asked.current;
    setReport(null);
    api.apiGetConfusion(mode, lesson === allLessons ? null : lesson).then(
      (answer) => {
        if (request === asked.current) setReport(answer);
      },
      () => undefined,
    );
    return () => {
      asked.current++;
    };
  }, [api, mode, lesson]);

  const top = report ? topConfusions(report) : [];
  const practise = report && lesson !== allLessons ? practiceDegrees(report) : [];
  const name = (note: NoteName) => degreeName(note, nomenclature, mode);

  return (
    <Card class="card-body confusion-card">
      <h2 class="card-title" id="confusion-title">
        {t("confusionTitle")}
      </h2>
      <div class="confusion-selection no-print">
        <Select
          id="confusion-mode"
          label={t("modeSelection")}
          value={mode}
          options={levels.map((level) => ({
            value: levelModes[level],
            label: t(ModeLabelKeys[levelModes[level]]),
          }))}
          onChange={setMode}
        />
        <Select
          id="confusion-lesson"
          label={t("lesson")}
          value={lesson}
          options={[
            { value: allLessons, label: t("allLessons") },
            ...lessons.map((l) => ({ value: l.id, label: `${t("lesson")} ${l.id}` })),
          ]}
          onChange={setLesson}
        />
      </div>
      <p class="only-print confusion-print-selection">
        {t(ModeLabelKeys[mode])} — {lesson === allLessons ? t("allLessons") : `${t("lesson")} ${lesson}`}
      </p>
      {report !== null && (
        <>
          {top.length === 0 ? (
            <p class="muted confusion-none">{t("confusionNone")}</p>
          ) : (
            <ul class="confusion-top">
              {top.map((confusion) => (
                <li key={`${confusion.asked}|${confusion.heardAs}`}>
                  {confusionSentence(t("confusionSentence"), confusion, nomenclature, mode)}
                </li>
              ))}
            </ul>
          )}
          {practise.length > 0 && (
            <Button
              variant="outline"
              class="confusion-practise no-print"
              onClick={() => onPractise(levelOfMode(mode), lesson, practise)}
            >
              {t("confusionPractise")}: {practise.map(name).join(", ")}
            </Button>
          )}
          <ConfusionTable report={report} name={name} />
          <p class="muted confusion-window">{t("confusionWindow")}</p>
        </>
      )}
    </Card>
  );
}

function ConfusionTable({ report, name }: { report: ConfusionReport; name: (note: NoteName) => string }) {
  const { t } = useLanguage();
  const answers = answerDegrees(report);
  return (
    // Focusable so the keyboard can scroll it on a narrow window.
    <div class="confusion-table-box" role="region" aria-labelledby="confusion-title" tabIndex={0}>
      <table class="confusion-table">
        <caption class="visually-hidden">{t("confusionTableCaption")}</caption>
        <thead>
          <tr>
            <th scope="col">{t("confusionDegree")}</th>
            <th scope="col">{t("confusionAsked")}</th>
            {answers.map((answer) => (
              <th scope="col" key={answer}>
                <span class="visually-hidden">{t("confusionAnsweredAs")} </span>
                {name(answer)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {report.rows.map((row) => (
            <tr key={row.note}>
              <th scope="row">{name(row.note)}</th>
              <td class="confusion-asked">{row.asked}</td>
              {rowCells(report, row).map((cell) => (
                <td key={cell.answer} class={`confusion-cell shade-${cell.right ? "right" : cell.shade}`}>
                  {cell.right ? "—" : cell.count > 0 ? `${cell.percent} %` : ""}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
