// The closed question's answer: the note and its interval over the staff of Do and the question note.
import { Music } from "lucide-preact";
import { Card } from "../components";
import type { KeyName, Mode } from "../../music";
import { IntervalStaff } from "../../notation";

export interface AnswerCardProps {
  /** "Sol · Perfect 5th". */
  heading: string;
  keyName: KeyName;
  mode: Mode;
  refMidi: number;
  targetMidi: number;
}

export function AnswerCard({ heading, keyName, mode, refMidi, targetMidi }: AnswerCardProps) {
  return (
    <Card class="answer-card">
      <h2 class="answer-card-title">
        <Music size={18} aria-hidden="true" class="text-primary" />
        <span>{heading}</span>
      </h2>
      {/* White in both themes: the staff is drawn in black. */}
      <div class="staff-container">
        <IntervalStaff refMidi={refMidi} targetMidi={targetMidi} keyName={keyName} mode={mode} />
      </div>
    </Card>
  );
}
