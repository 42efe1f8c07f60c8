import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProgressReport } from "../api/types";
import type { ExerciseEngineInputs } from "./engine";
import { FakeApi, memoryStorage, RecordingSynth } from "./testing/fakes";
import { useExerciseEngine } from "./useExerciseEngine";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

function mount(initial: Partial<ExerciseEngineInputs> = {}, api = new FakeApi()) {
  const synth = new RecordingSynth();
  const deps = { synth, api, storage: memoryStorage(), random: () => 0 };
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

  it("drops an unreadable progress answer silently, keeping the last known locks", async () => {
    const api = new FakeApi();
    api.report = {
      summary: [],
      summaryByMode: [],
      recent: [],
      summaryByLesson: [
        {
          mode: "major",
          lesson: 3,
          key: null,
          exercises: 10,
          successPercentage: 100,
          avgResponseTimeMs: null,
          mastered: true,
        },
      ],
    };
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on("unhandledRejection", onRejection);
    try {
      const { result } = mount({ loggedIn: true, iterationsPerLevel: 1 }, api);
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect([...result.current.state.masteredLessons]).toEqual(["1-3"]);

      // Completing the scored session asks again; this time the body is JSON null.
      api.report = null as unknown as ProgressReport;
      act(() => result.current.engine.startExercise());
      act(() => result.current.engine.submitAnswer("Do"));
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      // Unhandled rejections are reported once the event loop turns.
      vi.useRealTimers();
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(api.getResultsCalls).toBe(2);
      expect(result.current.state.sessionComplete).toBe(true);
      expect([...result.current.state.masteredLessons]).toEqual(["1-3"]);
      expect(rejections).toEqual([]);
    } finally {
      process.off("unhandledRejection", onRejection);
    }
  });
});

describe("note shortcuts", () => {
  function press(target: EventTarget, init: KeyboardEventInit = {}) {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: "c", bubbles: true, ...init }));
  }

  function started() {
    const hook = mount();
    act(() => hook.result.current.engine.startExercise());
    return hook;
  }

  function element(html: string): HTMLElement {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    return host.firstElementChild as HTMLElement;
  }

  it.each([
    ["a text field", "<input type='text'>"],
    ["a field of no given type", "<input>"],
    ["a search field", "<input type='search'>"],
    ["a password field", "<input type='password'>"],
    ["a text area", "<textarea></textarea>"],
    ["a drop-down list", "<select><option>1</option></select>"],
    ["an option of a list", "<select><option>1</option></select>"],
    ["editable text", "<div contenteditable='true'><span>x</span></div>"],
  ])("do not answer while typing in %s", (name, html) => {
    const { result } = started();
    const field = element(html);
    act(() => press(name === "a drop-down list" ? field : (field.firstElementChild ?? field)));
    expect(result.current.state.attemptCount).toBe(0);
  });

  it.each([
    ["a button", "<button type='button'>1</button>"],
    ["a check box", "<input type='checkbox'>"],
    ["text that is not editable", "<div contenteditable='false'>x</div>"],
  ])("answer while the focus is on %s", (_, html) => {
    const { result } = started();
    act(() => press(element(html)));
    expect(result.current.state).toMatchObject({ attemptCount: 1, correctAnswer: true });
  });

  it.each<[string, KeyboardEventInit, number]>([
    ["Ctrl", { ctrlKey: true }, 0],
    ["Alt", { altKey: true }, 0],
    ["Meta", { metaKey: true }, 0],
    ["Shift", { shiftKey: true, key: "C" }, 1],
  ])("with %s held, a letter counts as an answer or not", (_, init, attempts) => {
    const { result } = started();
    act(() => press(document.body, init));
    expect(result.current.state.attemptCount).toBe(attempts);
  });

  it("do not answer while a modal dialog is open, and do again once it has closed", () => {
    const { result } = started();
    const dialog = element("<dialog open><p>parameters</p></dialog>");
    act(() => press(document.body));
    expect(result.current.state.attemptCount).toBe(0);
    dialog.removeAttribute("open");
    act(() => press(document.body));
    expect(result.current.state.attemptCount).toBe(1);
  });
});
