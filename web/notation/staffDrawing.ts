// Keeps one drawing area showing the latest document: loads and renders one after another, redraws
// when the area's width changes, and leaves the previous drawing in place when anything fails. A
// document drawn before at the same width is copied from its earlier drawing instead: the renderer is
// large, and laying out every answer again kept the engine compiling ever more of it.
import { DrawingCache } from "./drawingCache";
import { createStaffRenderer, type StaffRenderer, type StaffRendererFactory } from "./staffRenderer";

/** Every interval of a lesson in one key and width, with room for a few keys or widths more. */
const keptDrawings = 48;

/** Shared by all drawing areas of the page: each answer card has its own, one after another. */
const pageDrawings = new DrawingCache<DocumentFragment>(keptDrawings);

/** Copies of the area's children, detached from the page. */
function copyOfChildren(area: HTMLElement): DocumentFragment {
  const copy = area.ownerDocument.createDocumentFragment();
  for (const child of Array.from(area.childNodes)) copy.appendChild(child.cloneNode(true));
  return copy;
}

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
    private readonly drawings: DrawingCache<DocumentFragment> = pageDrawings,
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
        const key = `${this.area.clientWidth} ${document}`;
        const drawn = this.drawings.get(key);
        if (drawn) {
          this.area.replaceChildren(drawn.cloneNode(true));
        } else {
          const renderer = await this.rendererOnce();
          await renderer.load(document);
          if (this.disposed || document !== this.latest) return;
          renderer.render();
          this.drawings.set(key, copyOfChildren(this.area));
        }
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
