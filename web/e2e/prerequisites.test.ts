import { describe, expect, it, vi } from "vitest";
import { skipWithout } from "./prerequisites";

describe("a suite's missing parts", () => {
  it.each([[{ CI: "true" }], [{ PITCHWELL_REQUIRE_E2E: "1" }]])(
    "fail the run, naming them, under %o",
    (env) => {
      expect(() => skipWithout(["pitchwell-server", "Xvfb"], env)).toThrow(
        /end-to-end tests need pitchwell-server, Xvfb/,
      );
    },
  );

  it("skip the suite, with a warning, on a developer's tree", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(skipWithout(["Xvfb"], { CI: "" })).toBe(true);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("Xvfb"));
    warn.mockRestore();
  });

  it("run it when nothing is missing, wherever", () => {
    expect(skipWithout([], { CI: "true" })).toBe(false);
    expect(skipWithout([], {})).toBe(false);
  });
});
