import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultTrainingParameters, type PlaybackParameters } from "../../music";
import { LessonNavigator } from "./LessonNavigator";

afterEach(cleanup);

const current: PlaybackParameters = {
  key: "C",
  instrument: "guitar",
  chordVolume: 1.5,
  referenceSound: "chord",
  octaveReference: "C3",
  playbackScaleOnError: true,
  resolveToDo: false,
  focusWeakNotes: false,
  keyChange: "keyFixed",
  answerBySinging: false,
};

function mount(trainingParameters: PlaybackParameters = current) {
  const onChangeTrainingParameters = vi.fn();
  const props = {
    selectedLevel: 1,
    selectedLesson: 1,
    onSelectLesson: vi.fn(),
    noteNomenclature: "latin" as const,
    trainingParameters,
    onChangeTrainingParameters,
    loggedIn: false,
    masteredLessons: new Set<string>(),
  };
  const view = render(<LessonNavigator {...props} />);
  return { ...view, onChangeTrainingParameters };
}

const field = (id: string) => document.getElementById(id) as HTMLSelectElement | null;

function choose(id: string, value: string) {
  const select = field(id);
  if (!select) throw new Error(`no field ${id}`);
  select.value = value;
  fireEvent.change(select);
}

function openDialog() {
  fireEvent.click(screen.getByRole("button", { name: "Training Parameters" }));
}

describe("the training-parameters dialog", () => {
  it("labels each field and offers the options in order", () => {
    mount();
    openDialog();
    expect(screen.getByLabelText("Key")).toBe(field("key-select"));
    expect(screen.getByLabelText("Playback Scale on Error")).toBe(
      document.getElementById("playback-scale-on-error-switch"),
    );
    const labels = (id: string) => Array.from(field(id)?.options ?? [], (o) => o.textContent);
    expect(labels("key-select")).toEqual([
      "Do",
      "Re♭",
      "Re",
      "Mi♭",
      "Mi",
      "Fa",
      "Fa♯",
      "Sol",
      "La♭",
      "La",
      "Si♭",
      "Si",
    ]);
    expect(labels("reference-sound-select")).toEqual(["Chord", "Tonic Note Only", "No Sound", "Cadence"]);
    expect(labels("chord-volume-select")).toEqual(["50%", "75%", "100%", "125%", "150%", "175%", "200%"]);
  });

  it.each([
    // The corner's button is named apart from the footer's Cancel.
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["its close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent(document.getElementById("training-parameters-dialog")!, new Event("cancel"))],
  ])("drops the copy on %s, and shows the current values at the next opening", (_, close) => {
    const { onChangeTrainingParameters } = mount();
    openDialog();
    choose("key-select", "D");
    choose("reference-sound-select", "none");
    close();
    expect(field("key-select")).toBeNull();
    openDialog();
    expect(field("key-select")?.value).toBe("C");
    expect(field("chord-volume-select")?.value).toBe("1.5");
    expect(onChangeTrainingParameters).not.toHaveBeenCalled();
  });

  it("hides the volume while the copy has no reference sound, and saves it unchanged with the rest", () => {
    const { onChangeTrainingParameters } = mount({ ...current, chordVolume: 0.75 });
    openDialog();
    choose("key-select", "F#");
    choose("instrument-select", "organ");
    choose("reference-sound-select", "none");
    expect(field("chord-volume-select")).toBeNull();
    choose("octave-reference-select", "C4");
    fireEvent.click(screen.getByRole("switch", { name: "Playback Scale on Error" }));
    fireEvent.click(screen.getByRole("button", { name: "Save and Exit" }));
    expect(onChangeTrainingParameters).toHaveBeenCalledTimes(1);
    expect(onChangeTrainingParameters).toHaveBeenCalledWith({
      key: "F#",
      instrument: "organ",
      chordVolume: 0.75,
      referenceSound: "none",
      octaveReference: "C4",
      playbackScaleOnError: false,
      resolveToDo: false,
      focusWeakNotes: false,
      keyChange: "keyFixed",
      answerBySinging: false,
    });
    expect(field("key-select")).toBeNull();
  });

  it("edits the opt-in switches on the copy: Cancel drops them, Save and Exit hands them on", () => {
    const { onChangeTrainingParameters } = mount();
    openDialog();
    const resolve = () => screen.getByLabelText("Resolve to Do");
    const focus = () => screen.getByLabelText("Focus on Weak Notes");
    expect(resolve().id).toBe("resolve-to-do-switch");
    expect(focus().id).toBe("focus-weak-notes-switch");
    expect(resolve().getAttribute("aria-describedby")).toBe("resolve-to-do-switch-help");
    // They follow the scale switch, in this order.
    expect([...document.querySelectorAll('[role="switch"]')].map((s) => s.id)).toEqual([
      "playback-scale-on-error-switch",
      "resolve-to-do-switch",
      "focus-weak-notes-switch",
      "answer-by-singing-switch",
    ]);
    fireEvent.click(resolve());
    fireEvent.click(focus());
    expect([resolve(), focus()].map((s) => s.getAttribute("aria-checked"))).toEqual(["true", "true"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onChangeTrainingParameters).not.toHaveBeenCalled();

    openDialog();
    expect([resolve(), focus()].map((s) => s.getAttribute("aria-checked"))).toEqual(["false", "false"]);
    fireEvent.click(focus());
    fireEvent.click(screen.getByRole("button", { name: "Save and Exit" }));
    expect(onChangeTrainingParameters).toHaveBeenCalledWith({ ...current, focusWeakNotes: true });
  });

  it("shows the volume again at once when a reference sound is chosen back", () => {
    mount({ ...defaultTrainingParameters, referenceSound: "none", chordVolume: 2 });
    openDialog();
    expect(field("chord-volume-select")).toBeNull();
    choose("reference-sound-select", "tonic");
    expect(field("chord-volume-select")?.value).toBe("2");
  });
});
