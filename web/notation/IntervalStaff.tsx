// The heard interval, Do up to the question note, drawn on a one-measure treble staff.
import { useEffect, useRef } from "preact/hooks";
import type { KeyName, Mode, NoteName, OctaveReference } from "../shared/musicTypes";
import { buildIntervalScore } from "./intervalScore";
import { StaffDrawing } from "./staffDrawing";

export interface IntervalStaffProps {
  note: NoteName;
  keyName: KeyName;
  mode: Mode;
  octaveReference: OctaveReference;
}

export function IntervalStaff({ note, keyName, mode, octaveReference }: IntervalStaffProps) {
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
    drawing.current?.show(buildIntervalScore({ note, key: keyName, mode, octaveReference }));
  }, [note, keyName, mode, octaveReference]);

  return <div ref={area} class="interval-staff" />;
}
