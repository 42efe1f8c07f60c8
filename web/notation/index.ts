// The interval staff and the MusicXML it draws.
export { buildIntervalScore } from "./intervalScore";
export { IntervalStaff, type IntervalStaffProps } from "./IntervalStaff";
export {
  flatSpelling,
  keyWithTonic,
  midiToPitch,
  pitchSpelling,
  sharpSpelling,
  type Accidental,
  type Alter,
  type Pitch,
  type PitchSpelling,
  type Step,
} from "./pitch";
