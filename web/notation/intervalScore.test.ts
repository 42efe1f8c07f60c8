import { describe, expect, it } from "vitest";
import type { KeyName, Mode, NoteName, OctaveReference } from "../music";
import { buildIntervalScore, type StaffInterval } from "./intervalScore";

function parse(text: string): Document {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
  return doc;
}

function childText(parent: Element, name: string): string | undefined {
  return parent.getElementsByTagName(name)[0]?.textContent ?? undefined;
}

function notesOf(doc: Document) {
  return Array.from(doc.getElementsByTagName("note")).map((note) => ({
    step: childText(note, "step"),
    alter: childText(note, "alter"),
    octave: childText(note, "octave"),
    duration: childText(note, "duration"),
    type: childText(note, "type"),
    accidental: childText(note, "accidental"),
  }));
}

const solInC: StaffInterval = { note: "Sol", key: "C", mode: "major", octaveReference: "C3" };

describe("buildIntervalScore", () => {
  it("opens with the XML declaration and the partwise MusicXML 3.1 document type", () => {
    const text = buildIntervalScore(solInC);
    expect(text.startsWith('<?xml version="1.0" encoding="UTF-8"?>')).toBe(true);
    expect(text).toContain(
      '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" ' +
        '"http://www.musicxml.org/dtds/partwise.dtd">',
    );
    const root = parse(text).documentElement;
    expect(root.tagName).toBe("score-partwise");
    expect(root.getAttribute("version")).toBe("3.1");
  });

  it("holds one part with one measure: no key signature, a hidden metre, two notes, final barline", () => {
    const doc = parse(buildIntervalScore(solInC));
    const scoreParts = doc.getElementsByTagName("score-part");
    expect(scoreParts).toHaveLength(1);
    expect(scoreParts[0].getAttribute("id")).toBe("P1");
    expect(childText(scoreParts[0], "part-name")).toBe("Interval");
    const parts = doc.getElementsByTagName("part");
    expect(parts).toHaveLength(1);
    expect(parts[0].getAttribute("id")).toBe("P1");

    const measures = doc.getElementsByTagName("measure");
    expect(measures).toHaveLength(1);
    const measure = measures[0];
    expect(measure.getAttribute("number")).toBe("1");
    expect(Array.from(measure.children).map((e) => e.tagName)).toEqual([
      "attributes",
      "note",
      "note",
      "barline",
    ]);

    const attributes = measure.children[0];
    expect(childText(attributes, "divisions")).toBe("1");
    expect(childText(attributes, "fifths")).toBe("0");
    // The metre is there for the renderer's layout, never drawn.
    const time = attributes.getElementsByTagName("time")[0];
    expect(time.getAttribute("print-object")).toBe("no");
    expect([childText(time, "beats"), childText(time, "beat-type")]).toEqual(["4", "4"]);

    const barline = measure.children[3];
    expect(barline.getAttribute("location")).toBe("right");
    expect(childText(barline, "bar-style")).toBe("light-heavy");
  });

  it.each<[OctaveReference, string | undefined]>([
    ["C3", "-1"],
    ["C4", undefined],
  ])("writes the treble clef, an octave lower for Do in the third octave (%s)", (octaveReference, change) => {
    for (const note of ["Do", "Re", "HighDo"] as NoteName[]) {
      const clef = parse(buildIntervalScore({ ...solInC, note, octaveReference })).getElementsByTagName(
        "clef",
      )[0];
      expect([
        childText(clef, "sign"),
        childText(clef, "line"),
        childText(clef, "clef-octave-change"),
      ]).toEqual(["G", "2", change]);
    }
  });

  it.each<[string, KeyName, Mode, OctaveReference, NoteName, string[], string[]]>([
    ["C up to G", "C", "major", "C3", "Sol", ["C", "0", "3"], ["G", "0", "3"]],
    ["C up to C", "C", "major", "C3", "HighDo", ["C", "0", "3"], ["C", "0", "4"]],
    ["C up to B", "C", "major", "C4", "Si", ["C", "0", "4"], ["B", "0", "4"]],
    ["G up to B", "G", "major", "C3", "Mi", ["G", "0", "3"], ["B", "0", "3"]],
    ["C up to E flat", "C", "minor", "C3", "Mi", ["C", "0", "3"], ["E", "-1", "3"]],
    ["C up to D sharp", "C", "augmented", "C3", "Re", ["C", "0", "3"], ["D", "1", "3"]],
    ["D flat up to A flat", "Db", "major", "C3", "Sol", ["D", "-1", "3"], ["A", "-1", "3"]],
    ["F sharp up to D sharp", "F#", "major", "C3", "La", ["F", "1", "3"], ["D", "1", "4"]],
    ["F sharp up to E sharp", "F#", "major", "C4", "Si", ["F", "1", "4"], ["E", "1", "5"]],
    ["E flat up to C flat", "Eb", "minor", "C3", "La", ["E", "-1", "3"], ["C", "-1", "4"]],
    ["D flat up to B double flat", "Db", "minor", "C3", "La", ["D", "-1", "3"], ["B", "-2", "3"]],
    ["B up to C double sharp", "B", "augmented", "C3", "Re", ["B", "0", "3"], ["C", "2", "4"]],
  ])(
    "writes %s as two quarter notes with their signs",
    (_, key, mode, octaveReference, note, first, second) => {
      const notes = notesOf(parse(buildIntervalScore({ note, key, mode, octaveReference })));
      expect(notes.map((n) => [n.step, n.alter ?? "0", n.octave])).toEqual([first, second]);
      const signs: Record<string, string> = {
        "-2": "flat-flat",
        "-1": "flat",
        "1": "sharp",
        "2": "double-sharp",
      };
      for (const n of notes) {
        expect(n.duration).toBe("4");
        expect(n.type).toBe("quarter");
        expect(n.accidental).toBe(n.alter && signs[n.alter]);
      }
    },
  );
});
