import { describe, expect, it, vi } from "vitest";
import { afterPaint, type PaintHost } from "./afterPaint";

function fakeHost() {
  const frames: FrameRequestCallback[] = [];
  const tasks: (() => void)[] = [];
  const host: PaintHost = {
    requestAnimationFrame: (callback) => frames.push(callback),
    setTimeout: (callback) => tasks.push(callback),
  };
  // The callbacks queued for the next frame; those they queue wait for the frame after.
  const nextFrame = () => frames.splice(0).forEach((callback) => callback(0));
  const runTasks = () => tasks.splice(0).forEach((task) => task());
  return { host, nextFrame, runTasks };
}

describe("afterPaint", () => {
  it("runs the work in a task after two frames, not in either of them", () => {
    const { host, nextFrame, runTasks } = fakeHost();
    const work = vi.fn();
    afterPaint(work, host);
    nextFrame();
    runTasks();
    expect(work).not.toHaveBeenCalled();
    nextFrame();
    expect(work).not.toHaveBeenCalled();
    runTasks();
    expect(work).toHaveBeenCalledTimes(1);
  });

  it("runs nothing once cancelled, at whichever step it was waiting", () => {
    for (const framesBeforeCancel of [0, 1, 2]) {
      const { host, nextFrame, runTasks } = fakeHost();
      const work = vi.fn();
      const cancel = afterPaint(work, host);
      for (let i = 0; i < framesBeforeCancel; i++) nextFrame();
      cancel();
      nextFrame();
      nextFrame();
      runTasks();
      expect(work, `cancelled after ${framesBeforeCancel} frames`).not.toHaveBeenCalled();
    }
  });
});
