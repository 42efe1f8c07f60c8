// The daily goal in the real client against the real local server: the training screen's bar counts
// today's exercises as they are stored, the settings keep the goal, and the progress screen shows
// the streak.
import { afterEach, describe, expect, it } from "vitest";
import { answer, postResults, registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe.skipIf(skipWithout(serverMissing()))("the daily goal", () => {
  it("counts today's exercises against the goal and shows the streak", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna", {
      defaultLevel: 1,
      iterationsPerLevel: 10,
      responseTimeSeconds: 60,
      noteNomenclature: "latin",
      dailyGoal: 3,
    });
    await postResults(page, [answer({}), answer({})]);
    await page.reload();
    const bar = page.getByRole("progressbar", { name: "Today’s goal" });
    await page.locator(".daily-goal", { hasText: "2 / 3 today" }).waitFor();
    expect(await bar.getAttribute("aria-valuenow")).toBe("2");

    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    await page.keyboard.press("c"); // right or wrong, a verdict is recorded
    await page.locator(".daily-goal", { hasText: "3 / 3 today" }).waitFor();
    expect(await page.locator(".daily-goal-met").count()).toBe(1);

    await page.getByRole("button", { name: "Your Progress" }).click();
    const streaks = page.locator(".progress-streaks");
    await streaks.waitFor();
    expect(await streaks.locator("dd").allTextContents()).toEqual(["1 day", "1 day"]);

    // The goal is a setting of the account: turned off, the bar goes.
    await page.getByRole("button", { name: "Settings" }).click();
    const goal = page.getByLabel("Daily Goal (exercises)");
    expect(await goal.inputValue()).toBe("3");
    await goal.fill("0");
    await page.getByRole("button", { name: "Save Settings" }).click();
    await page.getByText("Settings saved!").waitFor();
    await page.getByRole("button", { name: "Pitchwell 1" }).click();
    await page.getByRole("button", { name: "Start" }).waitFor();
    expect(await page.locator(".daily-goal").count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
