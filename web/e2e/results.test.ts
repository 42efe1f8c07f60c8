// A run ending in the results screen, and mistake practice from there and back, in the real client.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { openApp, type OpenApp } from "./appPage";
import { pitchwellServerBuilt } from "./pitchwellServer";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

const noteButton = (page: Page, name: string) =>
  page.locator("button.note-button", {
    has: page.locator(".note-button-name", { hasText: new RegExp(`^${name}$`) }),
  });

/**
 * Answers Mi until a question was not Mi: with scale playback on (the default), that wrong answer
 * closes the question as failed. The next question never repeats the note, so at most two are asked.
 */
async function failAQuestion(page: Page) {
  await page.getByRole("button", { name: "Start" }).click();
  for (let asked = 0; asked < 3; asked++) {
    await noteButton(page, "Mi").first().click();
    const wrong = page.getByText("Incorrect — here’s the scale up to the correct note.");
    await wrong.or(page.getByText("Correct!", { exact: true })).waitFor();
    if (await wrong.isVisible()) return;
    await page.getByRole("button", { name: "Continue" }).click();
  }
  throw new Error("no question could be failed");
}

/** Reveals the open question, so that Quit is offered. */
async function revealAndQuit(page: Page) {
  await page.getByRole("button", { name: "Answer" }).click();
  await page.getByRole("button", { name: "Quit" }).click();
  await page.getByRole("heading", { name: "Exercise Summary" }).waitFor();
}

const buttonsOf = (page: Page) => page.locator(".results-buttons button").allTextContents();

describe.skipIf(!pitchwellServerBuilt())("results screen and mistake practice", () => {
  it("practises the missed note and returns to the lesson", async () => {
    app = await openApp();
    const { page } = app;
    await failAQuestion(page);
    await page.getByRole("button", { name: "Continue" }).click();
    await revealAndQuit(page);

    await page.getByRole("heading", { name: "Notes You Missed" }).waitFor();
    const rows = await page.locator(".results-missed-row").allTextContents();
    expect(rows).toHaveLength(1);
    const missed = rows[0].replace(/1×$/, "");
    expect(["Do 1", "Do 8", "Sol"]).toContain(missed);
    // Nobody is logged in: no progress screen to offer.
    expect(await buttonsOf(page)).toEqual(["Practice Mistaken Notes", "Return to Training Page"]);

    await page.getByRole("button", { name: "Practice Mistaken Notes" }).click();
    const banner = page.locator(".practice-banner");
    await banner.waitFor();
    expect(await banner.textContent()).toBe(`Practice Session — focusing on: ${missed}`);

    await page.getByRole("button", { name: "Start" }).click();
    // Only the missed note is asked, but every note of the lesson answers, as in the lesson itself.
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    const enabled = await page
      .locator("button.note-button")
      .evaluateAll((all) => all.flatMap((b, i) => ((b as HTMLButtonElement).disabled ? [] : [i + 1])));
    expect(enabled).toEqual([1, 3, 5, 8]);
    await page.getByText("C for Do 1, E for Mi, G for Sol, C for Do 8").waitFor();
    await revealAndQuit(page);
    // A revealed question is no failure: nothing to practise on.
    expect(await page.locator(".results-missed").count()).toBe(0);
    expect(await buttonsOf(page)).toEqual(["Return to Lesson"]);

    await page.getByRole("button", { name: "Return to Lesson" }).click();
    await page.getByRole("button", { name: "Start" }).waitFor();
    expect(await banner.count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
