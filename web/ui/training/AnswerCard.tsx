// The closed question's interval: its name over the staff of Do and the question note.
import { Music } from "lucide-preact";
import { Card } from "../components";
import { useLanguage } from "../../i18n";
import { intervalNameKey, type KeyName, type Mode, type NoteName, type OctaveReference } from "../../music";
import { IntervalStaff } from "../../notation";

export interface AnswerCardProps {
  note: NoteName;
  keyName: KeyName;
  mode: Mode;
  octaveReference: OctaveReference;
}

export function AnswerCard({ note, keyName, mode, octaveReference }: AnswerCardProps) {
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
        <IntervalStaff note={note} keyName={keyName} mode={mode} octaveReference={octaveReference} />
      </div>
    </Card>
  );
}
