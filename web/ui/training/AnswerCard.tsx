// The closed question's answer: the note and its interval over the staff of Do and the question note.
import { useEffect, useRef } from "preact/hooks";
import { Music } from "lucide-preact";
import { Card } from "../components";
import type { KeyName, Mode, NoteName, OctaveReference } from "../../music";
import { IntervalStaff } from "../../notation";

export interface AnswerCardProps {
  /** "Sol · Perfect 5th". */
  heading: string;
  note: NoteName;
  keyName: KeyName;
  mode: Mode;
  octaveReference: OctaveReference;
}

/** Brings the card into view where the window is too short for it, gently unless motion is reduced. */
function useInView() {
  const title = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    const card = title.current?.closest<HTMLElement>(".answer-card");
    if (!card) return;
    const { top, bottom } = card.getBoundingClientRect();
    if (top >= 0 && bottom <= window.innerHeight) return;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    card.scrollIntoView({ block: "nearest", behavior: reduced ? "auto" : "smooth" });
  }, []);
  return title;
}

export function AnswerCard({ heading, note, keyName, mode, octaveReference }: AnswerCardProps) {
  const title = useInView();
  return (
    <Card class="answer-card">
      <h2 ref={title} class="answer-card-title">
        <Music size={18} aria-hidden="true" class="text-primary" />
        <span>{heading}</span>
      </h2>
      {/* White in both themes: the staff is drawn in black. */}
      <div class="staff-container">
        <IntervalStaff note={note} keyName={keyName} mode={mode} octaveReference={octaveReference} />
      </div>
    </Card>
  );
}
