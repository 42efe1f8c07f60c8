// Keeps one drawing area showing the latest document: loads and renders one after another, redraws
// when the area's width changes, and leaves the previous drawing in place when anything fails. A
// document drawn before at the same width is shown from its earlier drawing instead: the renderer is
// large, and laying out every answer again kept the engine compiling ever more of it.
import { DrawingCache } from "./drawingCache";
import { createStaffRenderer, type StaffRenderer, type StaffRendererFactory } from "./staffRenderer";

/** Every interval of a lesson in one key and width, with room for a few keys or widths more. */
const keptDrawings = 48;

/** A drawing's top-level nodes, kept apart from the renderer's own. */
export type Drawing = readonly Node[];

/** Shared by all drawing areas of the page: each answer card has its own, one after another. */
const pageDrawings = new DrawingCache<Drawing>(keptDrawings);

/** The areas of drawings not yet disposed: a kept drawing shown in one of them is in use there. */
const liveAreas = new WeakSet<Node>();

function copyOfChildren(area: HTMLElement): Drawing {
  return Array.from(area.childNodes, (child) => child.cloneNode(true));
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
    private readonly drawings: DrawingCache<Drawing> = pageDrawings,
  ) {
    liveAreas.add(area);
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
          this.area.replaceChildren(...this.ownable(drawn));
        } else {
          const renderer = await this.rendererOnce();
          await renderer.load(document);
          if (this.disposed || document !== this.latest) return;
          // The renderer replaces only its own drawing: a kept one shown here goes first.
          this.area.replaceChildren();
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
    liveAreas.delete(this.area);
    this.observer?.disconnect();
    this.renderer?.then((renderer) => renderer.clear()).catch(() => undefined);
    this.renderer = undefined;
  }

  /**
   * The kept nodes themselves, moved here from a card gone by, so that showing a drawing makes no
   * elements; a copy only while another live area shows them. Every answer card cloning hundreds of
   * elements kept the web view's memory swinging by several megabytes over a long practice.
   */
  private ownable(drawing: Drawing): Drawing {
    const holder = drawing[0]?.parentNode;
    const heldElsewhere = holder && holder !== this.area && liveAreas.has(holder);
    return heldElsewhere ? drawing.map((node) => node.cloneNode(true)) : drawing;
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
