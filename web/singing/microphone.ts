// The microphone as a source of pitch frames: opened for one listening span and closed after it, so
// the stream (and the desktop's microphone indicator) is on only while the screen listens.
import pitchWorkletUrl from "./pitchWorklet.ts?worker&url";
import { frameTime, pitchProcessorName, type PitchMessage } from "./pitchFrames";
import type { PitchFrame } from "./sungAnswerJudge";

export type MicrophoneStatus = "off" | "starting" | "listening" | "denied" | "missing" | "unavailable";

/** Echo cancellation, noise suppression and automatic gain all bend the pitch of a held note. */
const rawAudioConstraints: MediaStreamConstraints = {
  audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
  video: false,
};

/** Why a request for the microphone failed, as the meter tells it. */
function statusOfFailure(error: unknown): MicrophoneStatus {
  const name = error instanceof DOMException || error instanceof Error ? error.name : "";
  if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError")
    return "denied";
  if (name === "NotFoundError" || name === "OverconstrainedError" || name === "NotReadableError")
    return "missing";
  return "unavailable";
}

type DesktopWindow = Window & {
  webkit?: { messageHandlers?: { pitchwell?: { postMessage(message: string): void } } };
};

/**
 * The desktop window remembers a refused microphone; switching singing on again asks it to forget that,
 * so the next span asks the user once more. A browser keeps its own permission and needs nothing.
 */
export function askForMicrophoneAgain(): void {
  if (typeof window === "undefined") return;
  (window as DesktopWindow).webkit?.messageHandlers?.pitchwell?.postMessage("microphone-ask-again");
}

/** Each audio context loads the worklet once. */
const loadedWorklets = new WeakMap<BaseAudioContext, Promise<void>>();

function loadWorklet(context: BaseAudioContext): Promise<void> {
  let loading = loadedWorklets.get(context);
  if (loading === undefined) {
    loading = context.audioWorklet.addModule(pitchWorkletUrl);
    // A failed load may be tried again with the next span.
    loading.catch(() => loadedWorklets.delete(context));
    loadedWorklets.set(context, loading);
  }
  return loading;
}

export interface ListeningSpan {
  stop(): void;
}

export interface MicrophoneDeps {
  /** The page's audio context, running after the user's first click; none without audio. */
  audioContext: () => AudioContext | undefined;
  mediaDevices: () => MediaDevices | undefined;
}

/**
 * Opens the microphone and reports every analysed frame, timed from the start of the span, until
 * `stop`. A stop before the stream arrives closes the stream as soon as it does.
 */
export function listenToMicrophone(
  deps: MicrophoneDeps,
  onFrame: (frame: PitchFrame) => void,
  onStatus: (status: MicrophoneStatus) => void,
): ListeningSpan {
  let stopped = false;
  let stream: MediaStream | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  let detector: AudioWorkletNode | null = null;

  const close = () => {
    detector?.port.close();
    detector?.disconnect();
    source?.disconnect();
    stream?.getTracks().forEach((track) => track.stop());
    detector = null;
    source = null;
    stream = null;
  };

  const start = async () => {
    const media = deps.mediaDevices();
    const context = deps.audioContext();
    if (media === undefined || typeof media.getUserMedia !== "function" || context === undefined) {
      onStatus("unavailable");
      return;
    }
    onStatus("starting");
    try {
      const [opened] = await Promise.all([media.getUserMedia(rawAudioConstraints), loadWorklet(context)]);
      stream = opened;
    } catch (error) {
      if (!stopped) onStatus(statusOfFailure(error));
      close();
      return;
    }
    if (stopped) {
      close();
      return;
    }
    source = context.createMediaStreamSource(stream);
    detector = new AudioWorkletNode(context, pitchProcessorName, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      channelCount: 1,
      channelCountMode: "explicit",
    });
    const rate = context.sampleRate;
    detector.port.onmessage = (event: MessageEvent<PitchMessage>) => {
      if (stopped) return;
      const { endSample, frequency, clarity, level } = event.data;
      onFrame({ time: frameTime(endSample, rate), frequency, clarity, level });
    };
    source.connect(detector);
    // The detector writes silence; being connected to the output keeps the graph pulling its input.
    detector.connect(context.destination);
    onStatus("listening");
  };

  void start();
  return {
    stop() {
      if (stopped) return;
      stopped = true;
      close();
      onStatus("off");
    },
  };
}
