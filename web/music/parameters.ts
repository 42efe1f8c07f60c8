// The per-device playback choices, their defaults and the values the dialog offers.
import type {
  Instrument,
  KeyChange,
  KeyName,
  Mode,
  OctaveReference,
  OctaveSpread,
  ReferenceSound,
} from "../shared/musicTypes";

export interface TrainingParameters {
  readonly octaves: OctaveSpread;
  readonly key: KeyName;
  readonly mode: Mode;
  readonly instrument: Instrument;
  readonly chordVolume: number;
  readonly referenceSound: ReferenceSound;
  readonly octaveReference: OctaveReference;
  readonly playbackScaleOnError: boolean;
  /** After a question closes, walk its note along the scale to the nearer Do. */
  readonly resolveToDo: boolean;
  /** Ask the notes a logged-in user recently missed more often. */
  readonly focusWeakNotes: boolean;
  /** Keep `key`, or start there and move to a new key every question or every five. */
  readonly keyChange: KeyChange;
  /** The microphone answers too: a sung degree counts as its button. */
  readonly answerBySinging: boolean;
}

/** Every field, in the order the stored record has always been written; the opt-in choices come last. */
export const trainingParameterFields = [
  "key",
  "instrument",
  "chordVolume",
  "referenceSound",
  "octaveReference",
  "playbackScaleOnError",
  "mode",
  "octaves",
  "resolveToDo",
  "focusWeakNotes",
  "keyChange",
  "answerBySinging",
] as const satisfies readonly (keyof TrainingParameters)[];

/** The fields that always follow the selected level and lesson; the user chooses the others. */
const lessonFields = ["mode", "octaves"] as const satisfies readonly (keyof TrainingParameters)[];
type PlaybackField = Exclude<(typeof trainingParameterFields)[number], (typeof lessonFields)[number]>;

const playbackFields = trainingParameterFields.filter(
  (field): field is PlaybackField => !(lessonFields as readonly string[]).includes(field),
);

/** Drawn from the list, so that a field left out of it fails to type-check where the engine rebuilds the full record. */
export type PlaybackParameters = Pick<TrainingParameters, PlaybackField>;

/** Exactly the listed fields of a record, in the list's order, whatever else it carries. */
export function pickFields<T, K extends keyof T>(record: T, fields: readonly K[]): Pick<T, K> {
  return Object.fromEntries(fields.map((field) => [field, record[field]])) as Pick<T, K>;
}

/** Exactly the playback fields, whatever else the record carries. */
export function playbackParameters(record: PlaybackParameters): PlaybackParameters {
  return pickFields(record, playbackFields);
}

export const defaultTrainingParameters: TrainingParameters = {
  octaves: 1,
  key: "C",
  mode: "major",
  instrument: "guitar",
  chordVolume: 1.5,
  referenceSound: "chord",
  octaveReference: "C3",
  playbackScaleOnError: true,
  resolveToDo: false,
  focusWeakNotes: false,
  keyChange: "keyFixed",
  answerBySinging: false,
};

export const keyOptions: readonly KeyName[] = [
  "C",
  "Db",
  "D",
  "Eb",
  "E",
  "F",
  "F#",
  "G",
  "Ab",
  "A",
  "Bb",
  "B",
];

/** Only a set of valid stored values; the level order ranks the modes differently. */
export const modeOptions: readonly Mode[] = ["major", "minor", "dominant7", "augmented", "diminished"];

export const instrumentOptions: readonly Instrument[] = ["piano", "guitar", "violin", "organ"];

export const referenceSoundOptions: readonly ReferenceSound[] = ["chord", "tonic", "none", "cadence"];

export const keyChangeOptions: readonly KeyChange[] = ["keyFixed", "keyEveryQuestion", "keyEveryFive"];

export const chordVolumeOptions: readonly number[] = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];

export const octaveReferenceOptions: readonly OctaveReference[] = ["C3", "C4"];

const octaveSpreadOptions: readonly OctaveSpread[] = [1, 3, 5, "all"];

/** 1.25 reads "125%"; the same in every language. */
export function chordVolumeLabel(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function member<T>(options: readonly T[], value: unknown, fallback: T): T {
  return options.includes(value as T) ? (value as T) : fallback;
}

/** Takes each stored field that is valid and the default for every other one. */
export function trainingParametersFrom(stored: Readonly<Record<string, unknown>>): TrainingParameters {
  const d = defaultTrainingParameters;
  const volume = stored.chordVolume;
  return {
    octaves: member(octaveSpreadOptions, stored.octaves, d.octaves),
    key: member(keyOptions, stored.key, d.key),
    mode: member(modeOptions, stored.mode, d.mode),
    instrument: member(instrumentOptions, stored.instrument, d.instrument),
    // JSON reads 1e999 as Infinity, which no gain stage accepts.
    chordVolume: typeof volume === "number" && Number.isFinite(volume) && volume > 0 ? volume : d.chordVolume,
    referenceSound: member(referenceSoundOptions, stored.referenceSound, d.referenceSound),
    octaveReference: member(octaveReferenceOptions, stored.octaveReference, d.octaveReference),
    playbackScaleOnError: flag(stored.playbackScaleOnError, d.playbackScaleOnError),
    resolveToDo: flag(stored.resolveToDo, d.resolveToDo),
    focusWeakNotes: flag(stored.focusWeakNotes, d.focusWeakNotes),
    keyChange: member(keyChangeOptions, stored.keyChange, d.keyChange),
    answerBySinging: flag(stored.answerBySinging, d.answerBySinging),
  };
}
