// Keeps one drawing area showing the latest document: loads and renders one after another, redraws
// when the area's width changes, and leaves the previous drawing in place when anything fails.
import { createStaffRenderer, type StaffRenderer, type StaffRendererFactory } from "./staffRenderer";

export class StaffDrawing {
  private renderer: Promise<StaffRenderer> | undefined;
  private queue: Promise<void> = Promise.resolve();
  private latest: string | undefined;
  private drawnWidth: number | undefined;
  private disposed = false;
  private readonly observer: ResizeObserver | undefined;

  constructor(
    private readonly area: HTMLElement,
    private readonly createRenderer: StaffRendererFactory = createStaffRenderer,
  ) {
    if (typeof ResizeObserver === "function") {
      this.observer = new ResizeObserver(() => this.redrawIfWidthChanged());
      this.observer.observe(area);
    }
  }

  show(document: string): void {
    this.latest = document;
    this.queue = this.queue
      .then(async () => {
        // A document replaced before its turn is never drawn.
        if (this.disposed || document !== this.latest) return;
        const renderer = await this.rendererOnce();
        await renderer.load(document);
        if (this.disposed || document !== this.latest) return;
        renderer.render();
        this.drawnWidth = this.area.clientWidth;
      })
      .catch(() => undefined);
  }

  /** The renderer goes with the drawing area: what it holds of the last document is let go. */
  dispose(): void {
    this.disposed = true;
    this.observer?.disconnect();
    this.renderer?.then((renderer) => renderer.clear()).catch(() => undefined);
    this.renderer = undefined;
  }

  /**
   * Only the width matters: a redraw changes the height, which must not trigger another one. Before
   * the first drawing there is nothing to redraw: the observer's first report comes while it loads.
   */
  private redrawIfWidthChanged(): void {
    if (this.latest === undefined || this.drawnWidth === undefined) return;
    if (this.area.clientWidth !== this.drawnWidth) this.show(this.latest);
  }

  private rendererOnce(): Promise<StaffRenderer> {
    if (!this.renderer) {
      this.renderer = this.createRenderer(this.area);
      // A renderer that could not be fetched (say, offline) is tried again with the next document.
      this.renderer.catch(() => (this.renderer = undefined));
    }
    return this.renderer;
  }
}
