// Adapts the exercise engine to a Preact screen: one engine per mounted screen, disposed on unmount.
import { useEffect, useState } from "preact/hooks";
import {
  ExerciseEngine,
  type ExerciseEngineDeps,
  type ExerciseEngineInputs,
  type ExerciseSnapshot,
} from "./engine";

/** Input types that take no typed text, so a letter pressed on them can still answer. */
const keylessInputTypes = new Set([
  "button",
  "checkbox",
  "color",
  "file",
  "hidden",
  "image",
  "radio",
  "range",
  "reset",
  "submit",
]);

function takesTypedText(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement) return !keylessInputTypes.has(target.type);
  return target.closest('select, textarea, [contenteditable]:not([contenteditable="false"])') !== null;
}

/**
 * Whether a key-down of the window may answer: not while the user types in a field or chooses in a
 * list, not as part of a Ctrl, Alt or Meta combination (the browser's and the desktop's shortcuts), and
 * not while a modal dialog or side sheet covers the screen.
 */
function isNoteShortcut(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return false;
  if (takesTypedText(event.target)) return false;
  const doc = event.target instanceof Node ? (event.target.ownerDocument ?? document) : document;
  return doc.querySelector("dialog[open]") === null;
}

export interface ExerciseEngineBinding {
  readonly state: ExerciseSnapshot;
  readonly engine: ExerciseEngine;
}

/**
 * `deps` is read on the first render only; `inputs` are handed on at every render. While the screen is
 * mounted the window's key-downs go to the engine's note keys, but for those `isNoteShortcut` leaves out.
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
    const onKeyDown = (event: KeyboardEvent) => {
      if (isNoteShortcut(event)) engine.handleNoteKey(event.key);
    };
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
