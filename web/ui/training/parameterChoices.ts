// The training-parameters dialog's option lists, in the order it offers them, with their labels.
import type { SelectOption } from "../components";
import { InstrumentLabelKeys, KeyChangeLabelKeys, ReferenceSoundLabelKeys } from "../../i18n";
import {
  chordVolumeLabel,
  chordVolumeOptions,
  instrumentOptions,
  keyChangeOptions,
  keyDisplayName,
  keyOptions,
  octaveReferenceOptions,
  referenceSoundOptions,
  type Instrument,
  type KeyChange,
  type KeyName,
  type NoteNomenclature,
  type OctaveReference,
  type PlaybackParameters,
  type ReferenceSound,
} from "../../music";
import type { Translate } from "./exerciseView";

export function keyChoices(nomenclature: NoteNomenclature): SelectOption<KeyName>[] {
  return keyOptions.map((key) => ({ value: key, label: keyDisplayName(key, nomenclature) }));
}

export function keyChangeChoices(t: Translate): SelectOption<KeyChange>[] {
  return keyChangeOptions.map((value) => ({ value, label: t(KeyChangeLabelKeys[value]) }));
}

export function instrumentChoices(t: Translate): SelectOption<Instrument>[] {
  return instrumentOptions.map((value) => ({ value, label: t(InstrumentLabelKeys[value]) }));
}

export function referenceSoundChoices(t: Translate): SelectOption<ReferenceSound>[] {
  return referenceSoundOptions.map((value) => ({ value, label: t(ReferenceSoundLabelKeys[value]) }));
}

export function chordVolumeChoices(): SelectOption<number>[] {
  return chordVolumeOptions.map((value) => ({ value, label: chordVolumeLabel(value) }));
}

export function octaveReferenceChoices(): SelectOption<OctaveReference>[] {
  return octaveReferenceOptions.map((value) => ({ value, label: value }));
}

/** Without a reference sound there is nothing to make louder; the value stays and is saved as it is. */
export function showsChordVolume(edited: PlaybackParameters): boolean {
  return edited.referenceSound !== "none";
}
