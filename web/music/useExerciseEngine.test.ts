import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ExerciseEngineInputs } from "./engine";
import { FakeApi, memoryStorage, RecordingSynth } from "./testing/fakes";
import { useExerciseEngine } from "./useExerciseEngine";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function mount(initial: Partial<ExerciseEngineInputs> = {}) {
  const synth = new RecordingSynth();
  const deps = { synth, api: new FakeApi(), storage: memoryStorage(), random: () => 0 };
  const hook = renderHook(
    (inputs: Partial<ExerciseEngineInputs>) => useExerciseEngine({ onComplete: () => {}, ...inputs }, deps),
    {
      initialProps: initial,
    },
  );
  return { ...hook, synth };
}

describe("useExerciseEngine", () => {
  it("re-renders with each change and answers window key-downs", () => {
    const { result } = mount();
    act(() => result.current.engine.startExercise());
    expect(result.current.state).toMatchObject({ started: true, currentNote: "Do" });
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "C" }));
    });
    expect(result.current.state).toMatchObject({ answered: true, correctAnswer: true, attemptCount: 1 });
  });

  it("hands new inputs to the engine", () => {
    const { result, rerender } = mount();
    expect(result.current.state.noteNomenclature).toBe("latin");
    rerender({ noteNomenclature: "anglo", responseTimeSeconds: 7 });
    expect(result.current.state).toMatchObject({ noteNomenclature: "anglo", responseTimeSeconds: 7 });
  });

  it("disposes the engine on unmount: no timer left, no key handled", () => {
    const { result, unmount, synth } = mount();
    act(() => result.current.engine.startExercise());
    const engine = result.current.engine;
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "c" }));
    expect(engine.getState().attemptCount).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(synth.notes()).toEqual([]);
  });
});
