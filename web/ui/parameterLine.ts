// The one-line summary of what is being trained, shared by the training, completion and results views.
import { ModeLabelKeys, type StringKey } from "../i18n";
import {
  keyDisplayName,
  lessonRange,
  noteOrder,
  type KeyName,
  type Mode,
  type NoteNomenclature,
  type OctaveReference,
  type OctaveSpread,
} from "../music";

/**
 * "Key: Do · Mode: Major · Number of Octaves: 1"; the key is named in the user's nomenclature. Over
 * all octaves the line names how far the questions reach, "All (C2–C7)": less than seven octaves
 * where the anchor octave and the key leave notes out of the audible range.
 */
export function parameterLine(
  t: (key: StringKey) => string,
  key: KeyName,
  mode: Mode,
  octaves: OctaveSpread,
  nomenclature: NoteNomenclature,
  octaveReference: OctaveReference,
): string {
  let octaveText = String(octaves);
  if (octaves === "all") {
    const reach = lessonRange({ playableNotes: noteOrder, octaves }, key, mode, octaveReference);
    octaveText = reach ? `${t("octavesAll")} (${reach.lowest.name}–${reach.highest.name})` : t("octavesAll");
  }
  return (
    `${t("keySelection")}: ${keyDisplayName(key, nomenclature)} · ` +
    `${t("modeSelection")}: ${t(ModeLabelKeys[mode])} · ` +
    `${t("numberOfOctaves")}: ${octaveText}`
  );
}
