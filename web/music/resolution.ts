// Resolution playback: a question note walked stepwise along the scale to the Do it leans towards.
import { isExcludedNote, noteOrder } from "./pitch";
import type { Mode, NoteName } from "../shared/musicTypes";

/**
 * The notes that sound, starting with the note itself: up to HighDo from Sol and above, down to Do
 * from Fa and below, leaving out the degrees the mode does not have. Do and HighDo are already at
 * rest, and a note the mode does not have is never asked: both give nothing.
 */
export function resolutionNotes(mode: Mode, note: NoteName): NoteName[] {
  const at = noteOrder.indexOf(note);
  if (at < 0 || note === "Do" || note === "HighDo" || isExcludedNote(note, mode)) return [];
  const upwards = at >= noteOrder.indexOf("Sol");
  const path = upwards ? noteOrder.slice(at) : noteOrder.slice(0, at + 1).reverse();
  return path.filter((n) => !isExcludedNote(n, mode));
}
