// The eight answer buttons, numbered 1 to 8 above the names of their notes.
import type { NoteName } from "../../music";
import type { NoteButtonView } from "./trainingText";

export interface NoteButtonsProps {
  buttons: readonly NoteButtonView[];
  onAnswer: (note: NoteName) => void;
}

export function NoteButtons({ buttons, onAnswer }: NoteButtonsProps) {
  return (
    <div class="note-buttons">
      {buttons.map((button) => (
        <button
          key={button.number}
          type="button"
          class={button.className}
          disabled={!button.pressable}
          onClick={() => onAnswer(button.note)}
        >
          <span class="note-button-number">{button.number}</span>
          <span class="note-button-name">{button.label}</span>
        </button>
      ))}
    </div>
  );
}
