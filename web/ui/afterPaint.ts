// Work that can wait until the screen as rendered now is on the glass, kept out of the frames that
// paint it.

export interface PaintHost {
  requestAnimationFrame(callback: FrameRequestCallback): number;
  setTimeout(callback: () => void, ms: number): number;
}

/**
 * Runs `callback` in a task of its own after the next two frames: the first paints what is rendered
 * now, the second what the effects of that render asked for, so the work in `callback` holds back
 * neither. Returns a function that cancels the call while it still waits.
 */
export function afterPaint(callback: () => void, host: PaintHost = window): () => void {
  let cancelled = false;
  host.requestAnimationFrame(() =>
    host.requestAnimationFrame(() =>
      host.setTimeout(() => {
        if (!cancelled) callback();
      }, 0),
    ),
  );
  return () => {
    cancelled = true;
  };
}
