// The training parameters in local storage, read once per training screen and written by its dialog.
import { defaultTrainingParameters, trainingParametersFrom, type TrainingParameters } from "./parameters";
import {
  browserStorage,
  isRecord,
  readStoredJson,
  writeStoredJson,
  type KeyValueStorage,
} from "../storage/localStorage";

export const trainingParametersStorageKey = "ear-training-parameters";

export function loadTrainingParameters(storage: KeyValueStorage = browserStorage): TrainingParameters {
  const stored = readStoredJson(storage, trainingParametersStorageKey);
  return isRecord(stored) ? trainingParametersFrom(stored) : defaultTrainingParameters;
}

export function saveTrainingParameters(
  record: TrainingParameters,
  storage: KeyValueStorage = browserStorage,
): void {
  // The stored text keeps the field order in which the training screen has always written it; the
  // later opt-in choices follow at the end.
  writeStoredJson(storage, trainingParametersStorageKey, {
    key: record.key,
    instrument: record.instrument,
    chordVolume: record.chordVolume,
    referenceSound: record.referenceSound,
    octaveReference: record.octaveReference,
    playbackScaleOnError: record.playbackScaleOnError,
    mode: record.mode,
    octaves: record.octaves,
    resolveToDo: record.resolveToDo,
    focusWeakNotes: record.focusWeakNotes,
    keyChange: record.keyChange,
    answerBySinging: record.answerBySinging,
  });
}
