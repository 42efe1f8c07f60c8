// Tells the desktop launcher that the first screen is on the glass, so that start-up is measured up
// to what the user sees rather than to the load of an empty document. Outside the launcher's web
// view nobody listens and nothing is sent.

export interface FirstPaintHost {
  requestAnimationFrame(callback: FrameRequestCallback): number;
  webkit?: { messageHandlers?: { pitchwell?: { postMessage(message: string): void } } };
}

/**
 * A reporter that sends "first-screen" once. Call it right after the render that first shows the
 * header and the training screen: the first frame callback runs before that render is painted, the
 * second before the next paint, so by then the screen has been drawn. Later calls do nothing.
 */
export function firstScreenReporter(host: () => FirstPaintHost): () => void {
  let called = false;
  return () => {
    if (called) return;
    called = true;
    const h = host();
    h.requestAnimationFrame(() =>
      h.requestAnimationFrame(() => h.webkit?.messageHandlers?.pitchwell?.postMessage("first-screen")),
    );
  };
}

/** The page's own reporter; the shell calls it once its first screen has rendered. */
export const reportFirstScreen = firstScreenReporter(() => window as unknown as FirstPaintHost);
