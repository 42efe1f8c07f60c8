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
} from "./types";
export { defaultRandom, type RandomSource } from "./random";
export { gatheredNomenclature } from "./keyChange";
export {
  degreeSemitones,
  isExcludedNote,
  keySemitones,
  modeAlteration,
  modeAlterations,
  modeExclusions,
  noteMidi,
  noteOrder,
  octaveReferenceMidi,
  octaveShiftSets,
  scaleUpTo,
  semitonesAboveDo,
  tonicMidi,
} from "./pitch";
export {
  chromaticSyllables,
  intervalNameKey,
  intervalNameKeys,
  keyDisplayName,
  keyDisplayNames,
  keyLetters,
  noteDisplayName,
  type IntervalNameKey,
} from "./naming";
export { pickQuestionNote, randomOctaveShift } from "./questions";
export {
  audibleMidiRange,
  audibleOctaveShifts,
  lessonRange,
  type LessonRange,
  type QuestionPitch,
  type ReachedPitch,
} from "./audibleRange";
export {
  degreeStep,
  spellDegree,
  spellMidi,
  writtenPitchName,
  type Alter,
  type Step,
  type WrittenPitch,
} from "./spelling";
export { resolutionNotes } from "./resolution";
export { maxWeakNoteRatio, recentErrorRates, weakNoteWeights, type ErrorRates } from "./weakNotes";
export { emptyRunTotals, percentCorrect, runSuccessRate, type RunTotals } from "./score";
export {
  answerNotes,
  buildMasteredLessons,
  followingLesson,
  isLessonUnlocked,
  isMasteryReport,
  isNoteButtonActive,
  lessonById,
  lessonCount,
  lessonKey,
  lessons,
  levelCount,
  levelModes,
  levelOfMode,
  levels,
  modeOfLevel,
  noteButtons,
  type Lesson,
  type LessonMasteryReport,
  type Level,
  type NoteButton,
} from "./curriculum";
export {
  levelLessonStorageKey,
  loadLevelLessonSelection,
  saveLevelLessonSelection,
  type LevelLessonSelection,
} from "./storedSelection";
export {
  chordVolumeLabel,
  chordVolumeOptions,
  defaultTrainingParameters,
  instrumentOptions,
  keyOptions,
  modeOptions,
  octaveReferenceOptions,
  octaveSpreadOptions,
  referenceSoundOptions,
  keyChangeOptions,
  trainingParametersFrom,
  type PlaybackParameters,
  type TrainingParameters,
} from "./parameters";
export {
  loadTrainingParameters,
  saveTrainingParameters,
  trainingParametersStorageKey,
} from "./storedParameters";
export { browserStorage, type KeyValueStorage } from "../storage/localStorage";
export {
  browserClock,
  browserTimers,
  type Clock,
  type EngineApi,
  type EngineSynth,
  type EngineTimers,
  type TimerHandle,
} from "./enginePorts";
export {
  ExerciseEngine,
  noteKeyMap,
  type ExerciseEngineDeps,
  type ExerciseEngineInputs,
  type ExerciseSessionState,
  type ExerciseSnapshot,
} from "./engine";
export { useExerciseEngine, type ExerciseEngineBinding } from "./useExerciseEngine";
