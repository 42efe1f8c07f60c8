// Keys of the display names that screens pick by a literal value.
import type { Instrument, KeyChange, Mode, ReferenceSound } from "../shared/musicTypes";
import type { StringKey } from "./strings";

export const ModeLabelKeys: Readonly<Record<Mode, StringKey>> = {
  major: "chordModeMajor",
  minor: "chordModeMinor",
  dominant7: "chordModeDominant7",
  augmented: "chordModeAugmented",
  diminished: "chordModeDiminished",
};

export const InstrumentLabelKeys: Readonly<Record<Instrument, StringKey>> = {
  piano: "instrumentPiano",
  guitar: "instrumentGuitar",
  violin: "instrumentViolin",
  organ: "instrumentOrgan",
};

export const KeyChangeLabelKeys: Readonly<Record<KeyChange, StringKey>> = {
  keyFixed: "keyFixed",
  keyEveryQuestion: "keyEveryQuestion",
  keyEveryFive: "keyEveryFive",
};

export const ReferenceSoundLabelKeys: Readonly<Record<ReferenceSound, StringKey>> = {
  chord: "referenceSoundChord",
  tonic: "referenceSoundTonic",
  none: "referenceSoundNone",
  cadence: "referenceCadence",
};
