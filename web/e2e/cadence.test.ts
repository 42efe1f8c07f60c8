// A cadence as the reference, in the real client against the real local server: the choice is kept
// across a reload, and the answer clock waits for the question note after the cadence.
import { afterEach, describe, expect, it } from "vitest";
import { registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe.skipIf(skipWithout(serverMissing()))("a cadence as the reference", () => {
  it("keeps the choice and starts the countdown only once the note follows the cadence", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna", {
      defaultLevel: 1,
      iterationsPerLevel: 10,
      responseTimeSeconds: 10,
      noteNomenclature: "latin",
    });
    const parameters = page.getByRole("button", { name: "Training Parameters" });
    await parameters.click();
    await page.locator("#reference-sound-select").selectOption({ label: "Cadence" });
    await page.getByRole("button", { name: "Save and Exit" }).click();
    await page.reload();
    await parameters.click();
    expect(await page.locator("#reference-sound-select").inputValue()).toBe("cadence");
    await page.getByRole("button", { name: "Save and Exit" }).click();
    const stored = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("ear-training-parameters") ?? "{}"),
    );
    expect(stored).toMatchObject({ referenceSound: "cadence" });

    // The page's timers on a clock the test moves.
    await page.clock.install();
    await page.getByRole("button", { name: "Start" }).click();
    await page.clock.runFor(2899);
    // Four chords of 600 ms and half a second's rest: the clock has not started yet.
    expect(await page.locator(".countdown").textContent()).toContain("10s");
    // The note at 2.9 s; a second later the countdown's first step.
    await page.clock.runFor(1001);
    await page.locator(".countdown", { hasText: "9s" }).waitFor();
    expect(app.pageErrors).toEqual([]);
  });
});
