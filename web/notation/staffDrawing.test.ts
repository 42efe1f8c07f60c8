import { afterEach, describe, expect, it, vi } from "vitest";
import { DrawingCache } from "./drawingCache";
import { StaffDrawing, type Drawing } from "./staffDrawing";
import type { StaffRenderer } from "./staffRenderer";

/** A renderer whose loads finish when the test says so, recording what it loaded and drew. */
class ControlledRenderer implements StaffRenderer {
  readonly loads: string[] = [];
  readonly drawn: string[] = [];
  cleared = 0;
  private pending: { resolve: () => void; reject: (e: Error) => void }[] = [];

  load(document: string): Promise<unknown> {
    this.loads.push(document);
    return new Promise<void>((resolve, reject) => this.pending.push({ resolve, reject }));
  }
  render(): void {
    this.drawn.push(this.loads[this.loads.length - 1]);
  }
  clear(): void {
    this.cleared += 1;
  }
  finishLoad(failure?: Error): void {
    const next = this.pending.shift();
    if (!next) throw new Error("no load in flight");
    if (failure) next.reject(failure);
    else next.resolve();
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function drawingWith(renderer: ControlledRenderer) {
  let created = 0;
  const drawing = new StaffDrawing(
    document.createElement("div"),
    async () => {
      created += 1;
      return renderer;
    },
    new DrawingCache(8),
  );
  return { drawing, created: () => created };
}

describe("StaffDrawing", () => {
  it("draws only the latest of documents shown in quick succession, with one renderer", async () => {
    const renderer = new ControlledRenderer();
    const { drawing, created } = drawingWith(renderer);
    drawing.show("A");
    drawing.show("B");
    await settle();
    renderer.finishLoad();
    await settle();
    drawing.show("C");
    await settle();
    renderer.finishLoad();
    await settle();
    expect(renderer.loads).toEqual(["B", "C"]);
    expect(renderer.drawn).toEqual(["B", "C"]);
    expect(created()).toBe(1);
  });

  it("does not draw a document replaced while it was loading", async () => {
    const renderer = new ControlledRenderer();
    const { drawing } = drawingWith(renderer);
    drawing.show("A");
    await settle();
    drawing.show("B");
    renderer.finishLoad();
    await settle();
    renderer.finishLoad();
    await settle();
    expect(renderer.loads).toEqual(["A", "B"]);
    expect(renderer.drawn).toEqual(["B"]);
  });

  it("keeps going silently after a failed load", async () => {
    const renderer = new ControlledRenderer();
    const { drawing } = drawingWith(renderer);
    drawing.show("A");
    await settle();
    renderer.finishLoad(new Error("bad document"));
    await settle();
    drawing.show("B");
    await settle();
    renderer.finishLoad();
    await settle();
    expect(renderer.drawn).toEqual(["B"]);
  });

  it("fetches the renderer again after it could not be fetched", async () => {
    const renderer = new ControlledRenderer();
    let attempts = 0;
    const drawing = new StaffDrawing(
      document.createElement("div"),
      async () => {
        attempts += 1;
        if (attempts === 1) throw new Error("chunk unavailable");
        return renderer;
      },
      new DrawingCache(8),
    );
    drawing.show("A");
    await settle();
    drawing.show("B");
    await settle();
    renderer.finishLoad();
    await settle();
    expect(attempts).toBe(2);
    expect(renderer.drawn).toEqual(["B"]);
  });

  it("draws nothing once disposed", async () => {
    const renderer = new ControlledRenderer();
    const { drawing } = drawingWith(renderer);
    drawing.show("A");
    await settle();
    drawing.dispose();
    renderer.finishLoad();
    await settle();
    drawing.show("B");
    await settle();
    expect(renderer.drawn).toEqual([]);
    expect(renderer.loads).toEqual(["A"]);
  });

  it("lets the renderer drop its drawing when disposed, and leaves a never-made renderer unmade", async () => {
    const renderer = new ControlledRenderer();
    const { drawing } = drawingWith(renderer);
    drawing.show("A");
    await settle();
    renderer.finishLoad();
    await settle();
    expect(renderer.drawn).toEqual(["A"]);
    drawing.dispose();
    await settle();
    expect(renderer.cleared).toBe(1);

    const unused = drawingWith(new ControlledRenderer());
    unused.drawing.dispose();
    await settle();
    expect(unused.created()).toBe(0);
  });
});

describe("StaffDrawing on resize", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** An area whose width the test sets, observed by a ResizeObserver the test triggers. */
  function observedArea() {
    let notify = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          notify = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    let width = 600;
    const area = document.createElement("div");
    Object.defineProperty(area, "clientWidth", { get: () => width });
    return { area, resize: (w: number) => ((width = w), notify()), notify: () => notify() };
  }

  it("redraws when the width changes, not for the first observation or a height change", async () => {
    const renderer = new ControlledRenderer();
    const { area, resize, notify } = observedArea();
    const drawing = new StaffDrawing(area, async () => renderer, new DrawingCache(8));
    drawing.show("A");
    notify(); // the observer's first report arrives while the first drawing is still loading
    await settle();
    renderer.finishLoad();
    await settle();
    notify(); // same width: the drawing's own height changed
    resize(300);
    await settle();
    renderer.finishLoad();
    await settle();
    expect(renderer.loads).toEqual(["A", "A"]);
    expect(renderer.drawn).toEqual(["A", "A"]);
  });
});

describe("StaffDrawing with drawings made before", () => {
  /**
   * A renderer that draws the loaded document's name into its area, as the real one draws a staff:
   * it replaces its own drawing and leaves any other child of the area where it is.
   */
  class DrawingRenderer implements StaffRenderer {
    readonly loads: string[] = [];
    private own: Element | undefined;
    constructor(private readonly area: HTMLElement) {}
    async load(document: string): Promise<void> {
      this.loads.push(document);
    }
    render(): void {
      if (this.own?.parentNode === this.area) this.own.remove();
      this.own = this.area.ownerDocument.createElementNS("http://www.w3.org/2000/svg", "svg");
      this.own.textContent = this.loads[this.loads.length - 1];
      this.area.appendChild(this.own);
    }
    clear(): void {
      this.own?.remove();
    }
  }

  function areaOfWidth(width: number) {
    const area = document.createElement("div");
    Object.defineProperty(area, "clientWidth", { get: () => width });
    return area;
  }

  it("copies a document drawn before at the same width, in a later area, and draws anything else", async () => {
    const drawings = new DrawingCache<Drawing>(8);
    const renderers: DrawingRenderer[] = [];
    const card = (width: number) => {
      const area = areaOfWidth(width);
      const createRenderer = async (into: HTMLElement) => {
        const renderer = new DrawingRenderer(into);
        renderers.push(renderer);
        return renderer;
      };
      return { area, drawing: new StaffDrawing(area, createRenderer, drawings) };
    };

    const first = card(600);
    first.drawing.show("A");
    await settle();
    first.drawing.dispose();
    await settle();

    const second = card(600);
    second.drawing.show("A");
    await settle();
    // The first card's renderer cleared its own area: the copy is independent of it.
    expect(second.area.textContent).toBe("A");
    expect(renderers).toHaveLength(1);

    second.drawing.show("B");
    await settle();
    const narrow = card(300);
    narrow.drawing.show("A");
    await settle();
    expect(renderers.map((r) => r.loads)).toEqual([["A"], ["B"], ["A"]]);
    expect(second.area.textContent).toBe("B");
    expect(narrow.area.textContent).toBe("A");
  });

  it("moves the kept drawing from a card gone by, copies it while a live card shows it", async () => {
    const drawings = new DrawingCache<Drawing>(8);
    const card = () => {
      const area = areaOfWidth(600);
      const drawing = new StaffDrawing(area, async (into) => new DrawingRenderer(into), drawings);
      return { area, drawing };
    };
    const drawn = card();
    drawn.drawing.show("A");
    await settle();

    const second = card();
    second.drawing.show("A");
    await settle();
    const kept = second.area.firstChild;
    expect(kept?.textContent).toBe("A");

    // The second card is still on the page: a third showing A gets its own copy.
    const third = card();
    third.drawing.show("A");
    await settle();
    expect(third.area.firstChild).not.toBe(kept);
    expect([second.area.textContent, third.area.textContent]).toEqual(["A", "A"]);

    // Gone by, the second card hands on the very nodes: nothing is made to show them again.
    second.drawing.dispose();
    third.drawing.dispose();
    const fourth = card();
    fourth.drawing.show("A");
    await settle();
    expect(fourth.area.firstChild).toBe(kept);

    // Drawing something new clears the kept drawing out of the area first.
    fourth.drawing.show("B");
    await settle();
    expect(fourth.area.childNodes).toHaveLength(1);
    expect(fourth.area.textContent).toBe("B");
  });
});
