// The one-measure treble-clef MusicXML document that shows an interval as two quarter notes.
import { keyWithTonic, midiToPitch, pitchSpelling, type Pitch, type PitchSpelling } from "./pitch";

const header =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" ' +
  '"http://www.musicxml.org/dtds/partwise.dtd">\n';

function noteElement(pitch: Pitch): string {
  const alter = pitch.alter === 0 ? "" : `<alter>${pitch.alter}</alter>`;
  // The sign is written out so the renderer need not infer it from <alter> and the key.
  const accidental =
    pitch.alter === 0 ? "" : `<accidental>${pitch.alter > 0 ? "sharp" : "flat"}</accidental>`;
  return (
    `      <note>\n` +
    `        <pitch><step>${pitch.step}</step>${alter}<octave>${pitch.octave}</octave></pitch>\n` +
    // The duration is a whole measure's worth of divisions although each note is drawn as a quarter.
    `        <duration>4</duration>\n` +
    `        <type>quarter</type>\n` +
    (accidental ? `        ${accidental}\n` : "") +
    `      </note>\n`
  );
}

/**
 * `refMidi` is normally the Do of the exercise's key; without an explicit spelling the black keys are
 * written as that key's major scale writes them.
 */
export function buildIntervalScore(
  refMidi: number,
  targetMidi: number,
  spelling: PitchSpelling = pitchSpelling(keyWithTonic(refMidi)),
): string {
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
    `        <time><beats>4</beats><beat-type>4</beat-type></time>\n` +
    `        <clef><sign>G</sign><line>2</line></clef>\n` +
    `      </attributes>\n` +
    noteElement(midiToPitch(refMidi, spelling)) +
    noteElement(midiToPitch(targetMidi, spelling)) +
    `      <barline location="right"><bar-style>light-heavy</bar-style></barline>\n` +
    `    </measure>\n` +
    `  </part>\n` +
    `</score-partwise>\n`
  );
}
