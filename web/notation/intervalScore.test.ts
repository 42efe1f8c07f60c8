import { describe, expect, it } from "vitest";
import { buildIntervalScore } from "./intervalScore";
import { pitchSpelling } from "./pitch";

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

describe("buildIntervalScore", () => {
  it("opens with the XML declaration and the partwise MusicXML 3.1 document type", () => {
    const text = buildIntervalScore(48, 55);
    expect(text.startsWith('<?xml version="1.0" encoding="UTF-8"?>')).toBe(true);
    expect(text).toContain(
      '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" ' +
        '"http://www.musicxml.org/dtds/partwise.dtd">',
    );
    const root = parse(text).documentElement;
    expect(root.tagName).toBe("score-partwise");
    expect(root.getAttribute("version")).toBe("3.1");
  });

  it("holds one part with one measure: treble clef in 4/4 without key signature, two notes, final barline", () => {
    const doc = parse(buildIntervalScore(48, 55));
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
    expect(childText(attributes, "beats")).toBe("4");
    expect(childText(attributes, "beat-type")).toBe("4");
    expect(childText(attributes, "sign")).toBe("G");
    expect(childText(attributes, "line")).toBe("2");

    const barline = measure.children[3];
    expect(barline.getAttribute("location")).toBe("right");
    expect(childText(barline, "bar-style")).toBe("light-heavy");
  });

  it.each([
    ["C3 up to G3", 48, 55, undefined, ["C", undefined, "3"], ["G", undefined, "3"]],
    ["C3 up to C4", 48, 60, undefined, ["C", undefined, "3"], ["C", undefined, "4"]],
    ["G3 up to B3", 55, 59, undefined, ["G", undefined, "3"], ["B", undefined, "3"]],
    ["Mi of C minor", 48, 51, pitchSpelling("C", "minor"), ["C", undefined, "3"], ["E", "-1", "3"]],
    ["Re of C augmented", 48, 51, pitchSpelling("C", "augmented"), ["C", undefined, "3"], ["D", "1", "3"]],
    ["Do of Db up to Sol", 49, 56, undefined, ["D", "-1", "3"], ["A", "-1", "3"]],
    ["Do of F# up to La", 54, 63, undefined, ["F", "1", "3"], ["D", "1", "4"]],
  ])("writes %s as two quarter notes", (_, ref, target, spelling, first, second) => {
    const notes = notesOf(parse(buildIntervalScore(ref, target, spelling)));
    expect(notes.map((n) => [n.step, n.alter, n.octave])).toEqual([first, second]);
    for (const note of notes) {
      expect(note.duration).toBe("4");
      expect(note.type).toBe("quarter");
      const expected = note.alter === "1" ? "sharp" : note.alter === "-1" ? "flat" : undefined;
      expect(note.accidental).toBe(expected);
    }
  });
});
