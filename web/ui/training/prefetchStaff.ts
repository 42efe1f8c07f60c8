// Fetches the staff renderer's chunk while the browser is idle after the first paint, so the first
// answer card draws without waiting for it. The import stays dynamic: the chunk never joins the entry.
import { afterPaint } from "../afterPaint";

let requested = false;

function idle(callback: () => void): void {
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(callback, { timeout: 5000 });
  } else {
    setTimeout(callback, 1500);
  }
}

export function prefetchStaffRenderer(): void {
  if (requested || typeof window === "undefined") return;
  requested = true;
  // The first paint has happened before the idle wait begins.
  afterPaint(() =>
    idle(() => {
      import("opensheetmusicdisplay").catch(() => {
        // Offline or refused: the staff fetches it again when first shown.
        requested = false;
      });
    }),
  );
}
