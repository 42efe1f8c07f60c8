// The eight answer buttons, numbered 1 to 8 above the names of their notes. After a question that was
// not answered right, the right note's button and the wrong pick carry a mark and say so.
import { Check, X } from "lucide-preact";
import { useLanguage } from "../../i18n";
import type { NoteName } from "../../music";
import type { NoteButtonView } from "./exerciseView";

export interface NoteButtonsProps {
  buttons: readonly NoteButtonView[];
  onAnswer: (note: NoteName, button: number) => void;
}

/** The hidden texts that describe a marked button. */
const markIds = { right: "note-mark-right", wrongPick: "note-mark-wrong" } as const;

export function NoteButtons({ buttons, onAnswer }: NoteButtonsProps) {
  const { t } = useLanguage();
  return (
    <div class="note-buttons">
      {buttons.map((button) => (
        <button
          key={button.number}
          type="button"
          class={button.className}
          disabled={!button.pressable}
          aria-describedby={button.mark !== null ? markIds[button.mark] : undefined}
          onClick={() => onAnswer(button.note, button.number)}
        >
          <span class="note-button-number">{button.number}</span>
          <span class="note-button-name">{button.label}</span>
          {button.mark === "right" && <Check class="note-button-badge" size={14} aria-hidden="true" />}
          {button.mark === "wrongPick" && <X class="note-button-badge" size={14} aria-hidden="true" />}
        </button>
      ))}
      <span id={markIds.right} hidden>
        {t("rightAnswerMark")}
      </span>
      <span id={markIds.wrongPick} hidden>
        {t("yourAnswerMark")}
      </span>
    </div>
  );
}
