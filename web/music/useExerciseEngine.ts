// Adapts the exercise engine to a Preact screen: one engine per mounted screen, disposed on unmount.
import { useEffect, useState } from "preact/hooks";
import {
  ExerciseEngine,
  type ExerciseEngineDeps,
  type ExerciseEngineInputs,
  type ExerciseSnapshot,
} from "./engine";

export interface ExerciseEngineBinding {
  readonly state: ExerciseSnapshot;
  readonly engine: ExerciseEngine;
}

/**
 * `deps` is read on the first render only; `inputs` are handed on at every render. While the screen is
 * mounted every key-down of the window goes to the engine's note keys.
 */
export function useExerciseEngine(
  inputs: ExerciseEngineInputs,
  deps: ExerciseEngineDeps,
): ExerciseEngineBinding {
  const [engine] = useState(() => new ExerciseEngine(inputs, deps));
  const [state, setState] = useState(() => engine.getState());

  useEffect(() => {
    const unsubscribe = engine.subscribe(setState);
    // Anything that changed between the first render and this subscription.
    setState(engine.getState());
    const onKeyDown = (event: KeyboardEvent) => engine.handleNoteKey(event.key);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      unsubscribe();
      engine.dispose();
    };
  }, [engine]);

  // Cheap and silent when nothing visible changed, so it may run after every render.
  useEffect(() => engine.setInputs(inputs));

  return { state, engine };
}
