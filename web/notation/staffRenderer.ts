// The MusicXML renderer, fetched as its own chunk on the first staff so it never delays the first paint.
import type { IOSMDOptions } from "opensheetmusicdisplay";

export interface StaffRenderer {
  load(document: string): Promise<unknown>;
  render(): void;
  /** Drops the loaded document and its drawing. */
  clear(): void;
}

export type StaffRendererFactory = (area: HTMLElement) => Promise<StaffRenderer>;

const options: IOSMDOptions = {
  backend: "svg",
  // Resizing follows the drawing area, not the window: the staff redraws itself on a ResizeObserver.
  autoResize: false,
  drawTitle: false,
  drawPartNames: false,
  drawMetronomeMarks: false,
};

export const createStaffRenderer: StaffRendererFactory = async (area) => {
  const { OpenSheetMusicDisplay } = await import("opensheetmusicdisplay");
  return new OpenSheetMusicDisplay(area, options);
};
