// The microphone beside the buttons: from the end of the question's note until the question closes,
// frames go to the judge and the meter, and a sung degree answers as its button does.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { ExerciseSnapshot, NoteName } from "../../music";
import { tonicMidi } from "../../music/pitch";
import { toneSynth } from "../../sound";
import {
  askForMicrophoneAgain,
  listenToMicrophone,
  type MicrophoneDeps,
  type MicrophoneStatus,
} from "../../singing/microphone";
import { meterReading, type MeterReading } from "../../singing/meterReading";
import { SungAnswerJudge, silentLevel, voicedClarity } from "../../singing/sungAnswerJudge";
import { answerDegrees, midiOfFrequency, type AnswerDegree } from "../../singing/sungDegree";

/** The page's one audio context (the synthesizer's, resumed by the Start click) and its microphone. */
const pageMicrophone: MicrophoneDeps = {
  audioContext: () => {
    const context = toneSynth.getAudioContext();
    return typeof AudioContext !== "undefined" && context instanceof AudioContext ? context : undefined;
  },
  mediaDevices: () => (typeof navigator !== "undefined" ? navigator.mediaDevices : undefined),
};

export type MicrophoneProblem = Extract<MicrophoneStatus, "denied" | "missing" | "unavailable">;

export interface SungAnswers {
  /** The switch is on and a question is open. */
  shown: boolean;
  listening: boolean;
  /** The last failure to open the microphone; kept until it opens. */
  problem: MicrophoneProblem | null;
  /** The last voiced frame, or null while nothing is sung. */
  reading: MeterReading | null;
  degrees: readonly AnswerDegree[];
}

/** True from `listenFrom` on (the clock time the engine gives), false while it is null. */
function useDue(listenFrom: number | null): boolean {
  const [due, setDue] = useState(false);
  useEffect(() => {
    if (listenFrom === null) {
      setDue(false);
      return;
    }
    const wait = listenFrom - Date.now();
    setDue(wait <= 0);
    if (wait <= 0) return;
    const timer = setTimeout(() => setDue(true), wait);
    return () => clearTimeout(timer);
  }, [listenFrom]);
  return due;
}

export function useSungAnswers(
  state: ExerciseSnapshot,
  onAnswer: (note: NoteName) => void,
  microphone: MicrophoneDeps = pageMicrophone,
): SungAnswers {
  const enabled = state.trainingParameters.answerBySinging;
  const due = useDue(enabled ? state.listenFrom : null);
  // Sung notes are heard against the open question's key, which a key change moves.
  const doMidi = tonicMidi(state.questionKey, state.trainingParameters.octaveReference);
  // A practice session's lesson is a new object in every snapshot (each second of a countdown): the
  // degrees are kept by their names, so that the listening span is not restarted for it.
  const current = answerDegrees(state.effectiveLesson, state.mode);
  const degreesKey = current.map((d) => `${d.note}:${d.semitones}`).join(" ");
  const degrees = useMemo(() => current, [degreesKey]);
  const [status, setStatus] = useState<MicrophoneStatus>("off");
  const [problem, setProblem] = useState<MicrophoneProblem | null>(null);
  const [reading, setReading] = useState<MeterReading | null>(null);

  // Switched off, the old problem goes; switched on again (not merely found on), it is asked anew.
  const wasEnabled = useRef(enabled);
  useEffect(() => {
    if (!enabled) setProblem(null);
    if (enabled && !wasEnabled.current) askForMicrophoneAgain();
    wasEnabled.current = enabled;
  }, [enabled]);

  useEffect(() => {
    if (!due) return;
    const judge = new SungAnswerJudge(doMidi, degrees);
    const span = listenToMicrophone(
      microphone,
      (frame) => {
        const voiced = frame.frequency > 0 && frame.clarity >= voicedClarity && frame.level > silentLevel;
        setReading(voiced ? meterReading(midiOfFrequency(frame.frequency), doMidi, degrees) : null);
        const answer = judge.push(frame);
        if (answer !== null) onAnswer(answer);
      },
      (next) => {
        setStatus(next);
        if (next === "listening") setProblem(null);
        if (next === "denied" || next === "missing" || next === "unavailable") setProblem(next);
      },
    );
    return () => {
      span.stop();
      setReading(null);
    };
  }, [due, doMidi, degrees, onAnswer, microphone]);

  return {
    shown: enabled && state.started && !state.answered,
    listening: due && status === "listening",
    problem: enabled ? problem : null,
    reading,
    degrees,
  };
}
