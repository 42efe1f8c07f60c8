// The closed question's interval: its name over the staff of Do and the question note.
import { Music } from "lucide-preact";
import { Card } from "../components";
import { useLanguage } from "../../i18n";
import { intervalNameKey, type KeyName, type Mode, type NoteName } from "../../music";
import { IntervalStaff } from "../../notation";

export interface AnswerCardProps {
  note: NoteName;
  keyName: KeyName;
  mode: Mode;
  refMidi: number;
  targetMidi: number;
}

export function AnswerCard({ note, keyName, mode, refMidi, targetMidi }: AnswerCardProps) {
  const { t } = useLanguage();
  return (
    <Card class="answer-card">
      <div class="answer-card-title">
        <Music size={18} aria-hidden="true" class="text-primary" />
        <span>
          {t("interval")}: {t(intervalNameKey(note, mode))}
        </span>
      </div>
      {/* White in both themes: the staff is drawn in black. */}
      <div class="staff-container">
        <IntervalStaff refMidi={refMidi} targetMidi={targetMidi} keyName={keyName} mode={mode} />
      </div>
    </Card>
  );
}
