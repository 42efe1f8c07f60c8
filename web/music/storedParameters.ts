// The training parameters in local storage, read once per training screen and written by its dialog.
import {
  defaultTrainingParameters,
  pickFields,
  trainingParameterFields,
  trainingParametersFrom,
  type TrainingParameters,
} from "./parameters";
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
  writeStoredJson(storage, trainingParametersStorageKey, pickFields(record, trainingParameterFields));
}
