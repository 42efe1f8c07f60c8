// Under the note buttons while singing answers: the nearest note's name above Do, a needle of ±50 cents,
// the answerable degrees with the nearest one lit, and one line when the microphone cannot be used.
import { useEffect, useState } from "preact/hooks";
import { Mic, MicOff } from "lucide-preact";
import { useLanguage, type StringKey } from "../../i18n";
import { noteDisplayName, type ExerciseSnapshot, type NoteName } from "../../music";
import { stepName } from "../../singing/meterReading";
import type { MicrophoneDeps } from "../../singing/microphone";
import { useSungAnswers, type MicrophoneProblem } from "./useSungAnswers";
import "./singing.css";

const problemText: Readonly<Record<MicrophoneProblem, StringKey>> = {
  denied: "microphoneDenied",
  missing: "microphoneMissing",
  unavailable: "microphoneUnavailable",
};

export interface SingingMeterProps {
  state: ExerciseSnapshot;
  onAnswer: (note: NoteName) => void;
  microphone?: MicrophoneDeps;
}

/** The nearest degree for screen readers: a new text only when the degree changes, not every frame. */
function useDegreeAnnouncement(nearest: NoteName | null): NoteName | null {
  const [announced, setAnnounced] = useState<NoteName | null>(null);
  useEffect(() => {
    if (nearest !== null && nearest !== announced) setAnnounced(nearest);
  }, [nearest, announced]);
  return announced;
}

export function SingingMeter({ state, onAnswer, microphone }: SingingMeterProps) {
  const { t } = useLanguage();
  const sung = useSungAnswers(state, onAnswer, microphone);
  const announced = useDegreeAnnouncement(sung.reading?.nearest ?? null);
  if (!sung.shown && sung.problem === null) return null;

  // The degrees are named in the open question's key.
  const name = (note: NoteName) =>
    noteDisplayName(note, state.noteNomenclature, state.questionKey, state.mode);
  if (sung.problem !== null) {
    return (
      <p class="singing-problem" role="status">
        <MicOff size={16} aria-hidden="true" /> {t(problemText[sung.problem])}
      </p>
    );
  }

  const reading = sung.reading;
  const cents = reading?.cents ?? 0;
  return (
    <section class="singing-meter" aria-label={t("singingMeter")}>
      <div
        class={reading === null ? "singing-readout singing-readout-idle" : "singing-readout"}
        aria-hidden="true"
      >
        <span class="singing-note">
          {reading === null
            ? "–"
            : stepName(reading.step, state.mode, state.noteNomenclature, state.questionKey)}
        </span>
        <span class="singing-scale">
          <span class="singing-centre" />
          <span class="singing-needle" style={{ left: `${50 + cents}%` }} />
        </span>
        <span class="singing-cents">{reading === null ? "" : `${cents > 0 ? "+" : ""}${cents}¢`}</span>
      </div>
      <div class="singing-degrees" aria-hidden="true">
        {sung.degrees.map((degree) => (
          <span
            key={degree.note}
            class={degree.note === reading?.nearest ? "singing-degree singing-degree-near" : "singing-degree"}
          >
            {name(degree.note)}
          </span>
        ))}
      </div>
      <p class="singing-status">
        <Mic size={14} aria-hidden="true" /> {t(sung.listening ? "singingListening" : "singingWaiting")}
      </p>
      <p class="visually-hidden" aria-live="polite">
        {announced !== null ? `${t("singingNearest")}: ${name(announced)}` : ""}
      </p>
    </section>
  );
}
