import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineSynth } from "../../music";
import { withProviders } from "../shell/testing/providers";
import { TrainingScreen } from "./TrainingScreen";

afterEach(cleanup);

describe("the training screen's sound", () => {
  it("gets the synthesizer's output ready once it is painted, before anything is played", async () => {
    const synth = {
      playChord: vi.fn(),
      playTonic: vi.fn(),
      playNote: vi.fn(),
      playChordNotes: vi.fn(),
      prepare: vi.fn(),
    } satisfies EngineSynth;
    render(
      withProviders(
        <TrainingScreen
          synth={synth}
          onComplete={vi.fn()}
          onLeavePractice={vi.fn()}
          practiceNotePool={null}
        />,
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
    expect(synth.prepare).not.toHaveBeenCalled();
    await waitFor(() => expect(synth.prepare).toHaveBeenCalledTimes(1));
    expect(synth.playChord).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(synth.playChord).toHaveBeenCalledTimes(1);
    expect(synth.prepare).toHaveBeenCalledTimes(1);
  });
});
