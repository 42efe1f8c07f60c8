import { describe, expect, it } from "vitest";
import { firstScreenReporter, type FirstPaintHost } from "./firstPaint";

function fakeHost(withHandler = true) {
  const frames: FrameRequestCallback[] = [];
  const posted: string[] = [];
  const host: FirstPaintHost = {
    requestAnimationFrame: (callback) => frames.push(callback),
    webkit: withHandler
      ? { messageHandlers: { pitchwell: { postMessage: (m) => posted.push(m) } } }
      : undefined,
  };
  // Runs the callbacks queued for the next frame; those they queue wait for the frame after.
  const nextFrame = () => frames.splice(0).forEach((callback) => callback(0));
  return { host, posted, nextFrame };
}

describe("firstScreenReporter", () => {
  it("posts first-screen once, after the second frame, however often it is called", () => {
    const { host, posted, nextFrame } = fakeHost();
    const report = firstScreenReporter(() => host);
    report();
    report();
    nextFrame();
    expect(posted).toEqual([]);
    nextFrame();
    expect(posted).toEqual(["first-screen"]);
    report();
    nextFrame();
    nextFrame();
    expect(posted).toEqual(["first-screen"]);
  });

  it("does nothing where no launcher listens", () => {
    const { host, nextFrame } = fakeHost(false);
    firstScreenReporter(() => host)();
    expect(() => {
      nextFrame();
      nextFrame();
    }).not.toThrow();
  });
});
