// The meter's place on the screen: only with the switch on and a question open, and one line saying
// what to do when this page cannot use a microphone; switching singing on again asks the desktop
// window to ask for the microphone again.
import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ExerciseEngine } from "../../music/engine";
import { browserClock, browserTimers } from "../../music/enginePorts";
import { defaultTrainingParameters } from "../../music/parameters";
import { trainingParametersStorageKey } from "../../music/storedParameters";
import { drawFor, FakeApi, memoryStorage, RecordingSynth, scriptedRandom } from "../../music/testing/fakes";
import type { MicrophoneDeps } from "../../singing/microphone";
import { SingingMeter } from "./SingingMeter";

/** What a page without Web Audio or media devices offers. */
const noMicrophone: MicrophoneDeps = { audioContext: () => undefined, mediaDevices: () => undefined };

function engineWith(answerBySinging: boolean) {
  const storage = memoryStorage({
    [trainingParametersStorageKey]: JSON.stringify({ ...defaultTrainingParameters, answerBySinging }),
  });
  return new ExerciseEngine(
    { onComplete: () => undefined },
    {
      synth: new RecordingSynth(),
      api: new FakeApi(),
      random: scriptedRandom(drawFor(1, 4), 0),
      storage,
      timers: browserTimers,
      clock: browserClock,
    },
  );
}

function mount(engine: ExerciseEngine) {
  const view = render(
    <SingingMeter state={engine.getState()} onAnswer={engine.submitAnswer} microphone={noMicrophone} />,
  );
  const update = () =>
    view.rerender(
      <SingingMeter state={engine.getState()} onAnswer={engine.submitAnswer} microphone={noMicrophone} />,
    );
  engine.subscribe(update);
  return view;
}

const unavailable = "The microphone cannot be used here — answer with the buttons or the keys.";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("SingingMeter", () => {
  it("is not there with the switch off, nor before Start", () => {
    const off = engineWith(false);
    const { container } = mount(off);
    act(() => off.startExercise());
    act(() => void vi.advanceTimersByTime(3000));
    expect(container.innerHTML).toBe("");
    cleanup();

    const on = engineWith(true);
    expect(mount(on).container.innerHTML).toBe("");
  });

  it("waits for the question's note to end, then says in one line that no microphone can be used", () => {
    const engine = engineWith(true);
    mount(engine);
    act(() => engine.startExercise());
    expect(screen.getByText("The microphone listens once the note has ended.")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1500 + 1000));
    expect(screen.queryByText(unavailable)).toBeNull();
    act(() => void vi.advanceTimersByTime(100));
    expect(screen.getByRole("status").textContent?.trim()).toBe(unavailable);
    // The buttons still answer, and the line stays while the switch is on.
    act(() => engine.submitAnswer("Mi"));
    expect(engine.getState().correctAnswer).toBe(true);
    expect(screen.getByText(unavailable)).toBeTruthy();
  });

  it("asks the desktop window to ask again when the switch is turned on, not when it is found on", () => {
    const posted: string[] = [];
    const w = window as Window & { webkit?: unknown };
    w.webkit = { messageHandlers: { pitchwell: { postMessage: (m: string) => posted.push(m) } } };
    try {
      const engine = engineWith(false);
      mount(engine);
      act(() => engine.changeTrainingParameters({ answerBySinging: true }));
      expect(posted).toEqual(["microphone-ask-again"]);
      cleanup();
      mount(engineWith(true));
      expect(posted).toEqual(["microphone-ask-again"]);
    } finally {
      delete w.webkit;
    }
  });
});
