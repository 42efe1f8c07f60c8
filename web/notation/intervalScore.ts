// The one-measure MusicXML document that shows an interval, Do up to a degree, as two quarter notes.
import { spellDegree, type Alter, type WrittenPitch } from "../music/spelling";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";

/** The interval a closed question names: Do up to `note` in the anchor octave, without the shift. */
export interface StaffInterval {
  note: NoteName;
  key: KeyName;
  mode: Mode;
  octaveReference: OctaveReference;
}

const header =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" ' +
  '"http://www.musicxml.org/dtds/partwise.dtd">\n';

/**
 * Do in the third octave is written on the treble clef an octave lower, as guitar music is, so the
 * interval sits on the staff rather than under ledger lines. The reference decides, never the notes,
 * so all intervals of one key share a clef.
 */
const clefs: Readonly<Record<OctaveReference, string>> = {
  C3: "<clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef>",
  C4: "<clef><sign>G</sign><line>2</line></clef>",
};

const accidentals: Readonly<Record<Alter, string | undefined>> = {
  [-2]: "flat-flat",
  [-1]: "flat",
  0: undefined,
  1: "sharp",
  2: "double-sharp",
};

function noteElement(pitch: WrittenPitch): string {
  const alter = pitch.alter === 0 ? "" : `<alter>${pitch.alter}</alter>`;
  // The sign is written out so the renderer need not infer it from <alter> and the key.
  const accidental = accidentals[pitch.alter];
  return (
    `      <note>\n` +
    `        <pitch><step>${pitch.step}</step>${alter}<octave>${pitch.octave}</octave></pitch>\n` +
    // The duration is a whole measure's worth of divisions although each note is drawn as a quarter.
    `        <duration>4</duration>\n` +
    `        <type>quarter</type>\n` +
    (accidental ? `        <accidental>${accidental}</accidental>\n` : "") +
    `      </note>\n`
  );
}

/** Both notes spelt on their degrees' letters in the key; no key signature and no visible metre. */
export function buildIntervalScore({ note, key, mode, octaveReference }: StaffInterval): string {
  return (
    header +
    `<score-partwise version="3.1">\n` +
    `  <part-list>\n` +
    `    <score-part id="P1"><part-name>Interval</part-name></score-part>\n` +
    `  </part-list>\n` +
    `  <part id="P1">\n` +
    `    <measure number="1">\n` +
    `      <attributes>\n` +
    `        <divisions>1</divisions>\n` +
    `        <key><fifths>0</fifths></key>\n` +
    // The renderer needs a metre to lay out the measure; a lone interval has none to show.
    `        <time print-object="no"><beats>4</beats><beat-type>4</beat-type></time>\n` +
    `        ${clefs[octaveReference]}\n` +
    `      </attributes>\n` +
    noteElement(spellDegree("Do", key, mode, octaveReference)) +
    noteElement(spellDegree(note, key, mode, octaveReference)) +
    `      <barline location="right"><bar-style>light-heavy</bar-style></barline>\n` +
    `    </measure>\n` +
    `  </part>\n` +
    `</score-partwise>\n`
  );
}
