// What the singing meter shows for a pitch: the nearest chromatic step above Do by name, how far off it
// the voice is, and the answerable degree it is nearest to.
import { alteredDegreeName, noteDisplayName } from "../music/naming";
import { isExcludedNote, noteOrder, semitonesAboveDo } from "../music/pitch";
import type { KeyName, Mode, NoteName, NoteNomenclature } from "../shared/musicTypes";
import { foldAboveDo, nearestDegree, type AnswerDegree } from "./sungDegree";

export interface MeterReading {
  /** The nearest chromatic step above Do, 0 to 11. */
  readonly step: number;
  /** Cents from that step, −50 to +50. */
  readonly cents: number;
  /** The answerable degree nearest to the pitch; none when no button is active. */
  readonly nearest: NoteName | null;
}

export function meterReading(midi: number, doMidi: number, degrees: readonly AnswerDegree[]): MeterReading {
  const above = foldAboveDo(midi, doMidi);
  const rounded = Math.round(above);
  return {
    step: rounded % 12,
    cents: Math.round((above - rounded) * 100),
    nearest: nearestDegree(midi, doMidi, degrees)?.note ?? null,
  };
}

/**
 * The steps outside the major scale, spelled as a musician reads them above Do: the lowered second,
 * third, sixth and seventh and the raised fourth.
 */
const chromaticSpelling: Readonly<Record<number, readonly [NoteName, number]>> = {
  1: ["Re", -1],
  3: ["Mi", -1],
  6: ["Fa", 1],
  8: ["La", -1],
  10: ["Si", -1],
};

/**
 * A step by name: the mode's own degree where it has one there (Mi♭ in minor), else the major scale's
 * degree, else the degree with its flat or sharp.
 */
export function stepName(step: number, mode: Mode, nomenclature: NoteNomenclature, key: KeyName): string {
  const own = noteOrder.find(
    (note) => note !== "HighDo" && !isExcludedNote(note, mode) && semitonesAboveDo(note, mode) % 12 === step,
  );
  if (own !== undefined) return noteDisplayName(own, nomenclature, key, mode);
  const natural = noteOrder.find((note) => note !== "HighDo" && semitonesAboveDo(note) === step);
  if (natural !== undefined) return alteredDegreeName(natural, 0, nomenclature, key);
  const [degree, alteration] = chromaticSpelling[step];
  return alteredDegreeName(degree, alteration, nomenclature, key);
}
