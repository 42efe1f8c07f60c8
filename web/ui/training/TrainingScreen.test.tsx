import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineSynth } from "../../music";
import { withProviders } from "../shell/testing/providers";
import type { LessonNavigatorProps } from "./LessonNavigator";
import { TrainingScreen } from "./TrainingScreen";

// The navigator as a stand-in that counts its renders and keeps the props of the last.
const navigator = vi.hoisted(() => ({ renders: 0, props: null as LessonNavigatorProps | null }));
vi.mock("./LessonNavigator", () => ({
  LessonNavigator: (props: LessonNavigatorProps) => {
    navigator.renders += 1;
    navigator.props = props;
    return null;
  },
}));

afterEach(cleanup);

function newSynth() {
  return {
    playChord: vi.fn(),
    playTonic: vi.fn(),
    playNote: vi.fn(),
    playChordNotes: vi.fn(),
    prepare: vi.fn(),
  } satisfies EngineSynth;
}

function renderScreen(synth: EngineSynth) {
  render(
    withProviders(
      <TrainingScreen synth={synth} onComplete={vi.fn()} onLeavePractice={vi.fn()} practiceNotePool={null} />,
      {
        api: { apiPostResult: vi.fn(async () => undefined), apiGetResults: vi.fn(), apiGetDaily: vi.fn() },
        loggedIn: false,
        initialLevel: 1,
        iterationsPerLevel: null,
        responseTimeSeconds: null,
        noteNomenclature: "latin",
      },
    ),
  );
}

describe("the training screen's lesson navigator", () => {
  it("is not rendered again for a question asked and answered, and is for a lesson chosen", async () => {
    const synth = newSynth();
    renderScreen(synth);
    const start = await screen.findByRole("button", { name: "Start" });
    // Mounted and painted: what the screen read on its way in has arrived.
    await waitFor(() => expect(synth.prepare).toHaveBeenCalled());
    expect((start as HTMLButtonElement).disabled).toBe(false);
    const before = navigator.renders;
    fireEvent.click(start);
    fireEvent.keyDown(window, { key: "c" });
    fireEvent.click(await screen.findByRole("button", { name: "Continue" }));
    expect(navigator.renders).toBe(before);

    act(() => navigator.props?.onSelectLesson(1, 2));
    expect(navigator.renders).toBe(before + 1);
    expect(navigator.props?.selectedLesson).toBe(2);
  });
});

describe("the training screen's sound", () => {
  it("gets the synthesizer's output ready once it is painted, before anything is played", async () => {
    const synth = newSynth();
    renderScreen(synth);
    expect(synth.prepare).not.toHaveBeenCalled();
    await waitFor(() => expect(synth.prepare).toHaveBeenCalledTimes(1));
    expect(synth.playChord).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(synth.playChord).toHaveBeenCalledTimes(1);
    expect(synth.prepare).toHaveBeenCalledTimes(1);
  });
});
