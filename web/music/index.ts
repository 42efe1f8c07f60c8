// The music model and the exercise engine, under the names the rest of the client uses.
export type {
  Instrument,
  KeyName,
  Mode,
  NoteName,
  NoteNomenclature,
  OctaveReference,
  OctaveSpread,
  ReferenceSound,
  KeyChange,
} from "../shared/musicTypes";
export { gatheredNomenclature } from "./keyChange";
export { isExcludedNote, noteOrder } from "./pitch";
export { intervalNameKey, keyDisplayName, keyDisplayNames, noteDisplayName } from "./naming";
export { lessonRange, type LessonRange } from "./audibleRange";
export { emptyRunTotals, runSuccessRate, type RunTotals } from "./score";
export {
  answerNotes,
  isLessonUnlocked,
  isNoteButtonActive,
  lessonById,
  lessonKey,
  lessons,
  levelModes,
  levelOfMode,
  levels,
  modeOfLevel,
  noteButtons,
  type Lesson,
} from "./curriculum";
export { saveLevelLessonSelection } from "./storedSelection";
export {
  chordVolumeLabel,
  chordVolumeOptions,
  defaultTrainingParameters,
  instrumentOptions,
  keyOptions,
  octaveReferenceOptions,
  referenceSoundOptions,
  keyChangeOptions,
  playbackParameters,
  type PlaybackParameters,
  type TrainingParameters,
} from "./parameters";
export { type EngineSynth } from "./enginePorts";
export {
  ExerciseEngine,
  noteKeyMap,
  type ExerciseEngineInputs,
  type ExerciseSnapshot,
  type ResultsData,
} from "./engine";
export { useExerciseEngine } from "./useExerciseEngine";
