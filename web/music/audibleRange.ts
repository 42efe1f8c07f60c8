// Octave shifts that keep every sound of a question within what a piano and laptop speakers reproduce.
import { isExcludedNote, octaveShiftSets, scaleUpTo, semitonesAboveDo, tonicMidi } from "./pitch";
import { resolutionNotes } from "./resolution";
import { spellMidi, writtenPitchName } from "./spelling";
import type { KeyName, Mode, NoteName, OctaveReference, OctaveSpread } from "../shared/musicTypes";

/** C2 to C7: below C2 a laptop plays next to nothing, above C7 the tones turn thin and shrill. */
const audibleMidiRange = { lowest: 36, highest: 96 } as const;

/** What decides where a question's notes sound, before its octave shift. */
export interface QuestionPitch {
  note: NoteName;
  key: KeyName;
  mode: Mode;
  octaveReference: OctaveReference;
}

/**
 * The lowest and highest degrees a question on `note` can sound: Do (the interval demo, the scale
 * after a wrong answer), the note itself, and the resolution, which climbs to HighDo from Sol up.
 */
function soundedDegrees(note: NoteName, mode: Mode): { lowest: NoteName; highest: NoteName } {
  const degrees: NoteName[] = ["Do", note, ...scaleUpTo(mode, note), ...resolutionNotes(mode, note)];
  const bySemitones = (a: NoteName, b: NoteName) => semitonesAboveDo(a, mode) - semitonesAboveDo(b, mode);
  degrees.sort(bySemitones);
  return { lowest: degrees[0], highest: degrees[degrees.length - 1] };
}

function midiOf(degree: NoteName, { key, mode, octaveReference }: QuestionPitch, shift: number): number {
  return tonicMidi(key, octaveReference) + semitonesAboveDo(degree, mode) + 12 * shift;
}

/** The shifts of the spread under which every note of the question is audible; 0 is always kept. */
export function audibleOctaveShifts(spread: OctaveSpread, question: QuestionPitch): number[] {
  const { lowest, highest } = soundedDegrees(question.note, question.mode);
  return octaveShiftSets[spread].filter(
    (shift) =>
      shift === 0 ||
      (midiOf(lowest, question, shift) >= audibleMidiRange.lowest &&
        midiOf(highest, question, shift) <= audibleMidiRange.highest),
  );
}

/** A pitch a lesson reaches, with its name as written ("C2", "E♯6"). */
interface ReachedPitch {
  midi: number;
  name: string;
}

/** The lowest and highest pitches a lesson's questions reach. */
export interface LessonRange {
  lowest: ReachedPitch;
  highest: ReachedPitch;
}

/**
 * The lowest and highest pitches the questions of a lesson can sound in a key, mode and anchor
 * octave, with the shifts that keep them audible; none when the mode has none of its notes.
 */
export function lessonRange(
  lesson: { readonly playableNotes: readonly NoteName[]; readonly octaves: OctaveSpread },
  key: KeyName,
  mode: Mode,
  octaveReference: OctaveReference,
): LessonRange | null {
  let lowest: { degree: NoteName; midi: number } | null = null;
  let highest: { degree: NoteName; midi: number } | null = null;
  for (const note of lesson.playableNotes) {
    if (isExcludedNote(note, mode)) continue;
    const question = { note, key, mode, octaveReference };
    const degrees = soundedDegrees(note, mode);
    for (const shift of audibleOctaveShifts(lesson.octaves, question)) {
      const low = midiOf(degrees.lowest, question, shift);
      const high = midiOf(degrees.highest, question, shift);
      if (!lowest || low < lowest.midi) lowest = { degree: degrees.lowest, midi: low };
      if (!highest || high > highest.midi) highest = { degree: degrees.highest, midi: high };
    }
  }
  if (!lowest || !highest) return null;
  const reached = ({ degree, midi }: { degree: NoteName; midi: number }): ReachedPitch => ({
    midi,
    name: writtenPitchName(spellMidi(degree, key, midi)),
  });
  return { lowest: reached(lowest), highest: reached(highest) };
}
