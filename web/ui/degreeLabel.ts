// A degree's name where Do and HighDo can both appear: each Do carries its button number, "Do 1" and
// "Do 8", since both read as Do in every nomenclature.
import { noteDisplayName, type KeyName, type Mode, type NoteName, type NoteNomenclature } from "../music";

const doButtons: Partial<Record<NoteName, number>> = { Do: 1, HighDo: 8 };

export function degreeLabel(
  note: NoteName,
  nomenclature: NoteNomenclature,
  key: KeyName,
  mode: Mode,
): string {
  const name = noteDisplayName(note, nomenclature, key, mode);
  const button = doButtons[note];
  return button === undefined ? name : `${name} ${button}`;
}
