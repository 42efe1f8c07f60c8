// The one-line summary of what is being trained, shared by the training, completion and results views.
import { ModeLabelKeys, type StringKey } from "../i18n";
import { keyDisplayName, type KeyName, type Mode, type NoteNomenclature, type OctaveSpread } from "../music";

/** "Key: Do · Mode: Major · Number of Octaves: 1"; the key is named in the user's nomenclature. */
export function parameterLine(
  t: (key: StringKey) => string,
  key: KeyName,
  mode: Mode,
  octaves: OctaveSpread,
  nomenclature: NoteNomenclature,
): string {
  const octaveText = octaves === "all" ? t("octavesAll") : String(octaves);
  return (
    `${t("keySelection")}: ${keyDisplayName(key, nomenclature)} · ` +
    `${t("modeSelection")}: ${t(ModeLabelKeys[mode])} · ` +
    `${t("numberOfOctaves")}: ${octaveText}`
  );
}
