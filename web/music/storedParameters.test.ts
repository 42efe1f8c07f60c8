import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultTrainingParameters, type TrainingParameters } from "./parameters";
import {
  loadTrainingParameters,
  saveTrainingParameters,
  trainingParametersStorageKey,
} from "./storedParameters";
import { failingStorage, memoryStorage } from "./testing/fakes";

function loadFrom(text: string): TrainingParameters {
  return loadTrainingParameters(memoryStorage({ [trainingParametersStorageKey]: text }));
}

const valid: TrainingParameters = {
  octaves: "all",
  key: "F#",
  mode: "diminished",
  instrument: "violin",
  chordVolume: 0.75,
  referenceSound: "tonic",
  octaveReference: "C4",
  playbackScaleOnError: false,
  resolveToDo: true,
  focusWeakNotes: true,
  keyChange: "keyEveryFive",
  answerBySinging: true,
};

describe("loadTrainingParameters", () => {
  it("gives the defaults when nothing usable is stored", () => {
    for (const text of ["", "not json", "null", "42", '"chord"', "[1,2]"]) {
      expect(loadFrom(text)).toEqual(defaultTrainingParameters);
    }
    expect(loadTrainingParameters(memoryStorage())).toEqual(defaultTrainingParameters);
    expect(loadTrainingParameters(failingStorage)).toEqual(defaultTrainingParameters);
  });

  it("keeps a fully valid record", () => {
    expect(loadFrom(JSON.stringify(valid))).toEqual(valid);
    const cadence = { ...valid, referenceSound: "cadence" };
    expect(loadFrom(JSON.stringify(cadence))).toEqual(cadence);
  });

  it.each<[keyof TrainingParameters, unknown]>([
    ["key", "c"],
    ["key", "Gb"],
    ["octaves", "3"],
    ["octaves", 2],
    ["mode", "Major"],
    ["instrument", "flute"],
    ["chordVolume", 0],
    ["chordVolume", -1],
    ["chordVolume", "1.5"],
    ["referenceSound", "silence"],
    ["referenceSound", "Cadence"],
    ["octaveReference", "C5"],
    ["playbackScaleOnError", "false"],
    ["playbackScaleOnError", 0],
    ["resolveToDo", "true"],
    ["resolveToDo", 1],
    ["focusWeakNotes", "true"],
    ["focusWeakNotes", null],
    ["keyChange", "keyEveryTen"],
    ["keyChange", true],
    ["answerBySinging", "true"],
  ])("replaces an invalid %s (%j) by its default and keeps the other fields", (field, bad) => {
    const loaded = loadFrom(JSON.stringify({ ...valid, [field]: bad }));
    expect(loaded).toEqual({ ...valid, [field]: defaultTrainingParameters[field] });
  });

  it("reads a record stored before the opt-in choices existed with both of them off", () => {
    const { resolveToDo: _r, focusWeakNotes: _f, answerBySinging: _s, ...older } = valid;
    expect(loadFrom(JSON.stringify(older))).toEqual({
      ...valid,
      resolveToDo: false,
      focusWeakNotes: false,
      answerBySinging: false,
    });
  });

  it("replaces a volume too large for a number by the default", () => {
    expect(loadFrom('{"chordVolume":1e999,"key":"A"}')).toEqual({ ...defaultTrainingParameters, key: "A" });
  });

  it("accepts any positive volume, not only the offered ones, and ignores unknown fields", () => {
    expect(loadFrom('{"chordVolume":0.9,"tempo":3}')).toEqual({
      ...defaultTrainingParameters,
      chordVolume: 0.9,
    });
  });
});

describe("saveTrainingParameters", () => {
  it("writes the fields in the training screen's order and reads them back", () => {
    const storage = memoryStorage();
    saveTrainingParameters(valid, storage);
    const text = storage.items.get(trainingParametersStorageKey) ?? "";
    expect(Object.keys(JSON.parse(text))).toEqual([
      "key",
      "instrument",
      "chordVolume",
      "referenceSound",
      "octaveReference",
      "playbackScaleOnError",
      "mode",
      "octaves",
      "resolveToDo",
      "focusWeakNotes",
      "keyChange",
      "answerBySinging",
    ]);
    expect(loadTrainingParameters(storage)).toEqual(valid);
  });

  it("ignores a failing write", () => {
    expect(() => saveTrainingParameters(valid, failingStorage)).not.toThrow();
  });
});

describe("the web view's local storage", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it("is used when no storage is given", () => {
    saveTrainingParameters(valid);
    expect(localStorage.getItem(trainingParametersStorageKey)).toContain('"key":"F#"');
    expect(loadTrainingParameters()).toEqual(valid);
  });

  it("falls back to the defaults when it cannot even be reached", () => {
    vi.stubGlobal("localStorage", undefined);
    expect(() => saveTrainingParameters(valid)).not.toThrow();
    expect(loadTrainingParameters()).toEqual(defaultTrainingParameters);
  });
});
