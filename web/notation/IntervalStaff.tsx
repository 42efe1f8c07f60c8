// The heard interval, Do up to the question note, drawn on a one-measure treble staff.
import { useEffect, useRef } from "preact/hooks";
import type { KeyName, Mode } from "../music/types";
import { buildIntervalScore } from "./intervalScore";
import { keyWithTonic, pitchSpelling } from "./pitch";
import { StaffDrawing } from "./staffDrawing";

export interface IntervalStaffProps {
  refMidi: number;
  targetMidi: number;
  /** The exercise's key and mode choose sharps or flats; the key defaults to the one whose Do is refMidi. */
  keyName?: KeyName;
  mode?: Mode;
}

export function IntervalStaff({ refMidi, targetMidi, keyName, mode = "major" }: IntervalStaffProps) {
  const area = useRef<HTMLDivElement>(null);
  const drawing = useRef<StaffDrawing | null>(null);

  useEffect(() => {
    if (!area.current) return;
    const staff = new StaffDrawing(area.current);
    drawing.current = staff;
    return () => {
      staff.dispose();
      drawing.current = null;
    };
  }, []);

  useEffect(() => {
    const spelling = pitchSpelling(keyName ?? keyWithTonic(refMidi), mode);
    drawing.current?.show(buildIntervalScore(refMidi, targetMidi, spelling));
  }, [refMidi, targetMidi, keyName, mode]);

  return <div ref={area} class="interval-staff" />;
}
