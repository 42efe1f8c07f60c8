// What each degree is heard as, in the real client against the real local server: the wrong answers a
// question gets are recorded with its result, the progress screen says what was heard as what, and
// its button starts mistake practice on those degrees.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import type { ConfusionReport } from "../api";
import { answer, postResults, registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

/** With every draw of Math.random at 0, lesson 1 asks Do, then Mi. */
async function openFixedApp(): Promise<OpenApp> {
  const opened = await openApp();
  await opened.page.addInitScript(() => {
    Math.random = () => 0;
  });
  await opened.page.reload();
  return opened;
}

const posted = (page: Page) =>
  page.waitForResponse((r) => r.url().endsWith("/api/results") && r.request().method() === "POST");

describe.skipIf(skipWithout(serverMissing()))("what each degree is heard as", () => {
  it("records the wrong answers, tells them on the progress screen and practises them", async () => {
    app = await openFixedApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    let sent = posted(page);
    await page.keyboard.press("e"); // Do heard as Mi
    await sent;
    await page.getByRole("button", { name: "Continue" }).click();
    sent = posted(page);
    await page.keyboard.press("g"); // Mi heard as Sol
    await sent;

    const table = await page.evaluate(
      async () =>
        (await (await fetch("/api/results/confusion?mode=major&lesson=1")).json()) as ConfusionReport,
    );
    expect(table.rows.filter((row) => row.asked > 0)).toEqual([
      { note: "Do", asked: 1, firstWrong: { Mi: 1 }, allWrong: { Mi: 1 } },
      { note: "Mi", asked: 1, firstWrong: { Sol: 1 }, allWrong: { Sol: 1 } },
    ]);

    // More of lesson 1, with Do taken for Mi once more.
    await postResults(page, [
      answer({ note: "Do", wrongAnswers: [] }),
      answer({ note: "Do", attempts: 2, wrongAnswers: ["Mi"] }),
      answer({ note: "Sol", wrongAnswers: [] }),
    ]);
    await page.getByRole("button", { name: "Your Progress" }).click();
    const card = page.locator(".card", { has: page.getByRole("heading", { name: "What You Hear" }) });
    await card.getByText("Do heard as Mi: 67 % of the times Do was asked").waitFor();
    await card.getByText("Mi heard as Sol: 100 % of the times Mi was asked").waitFor();
    const cells = await card
      .getByRole("row", { name: /^Do 3/ })
      .locator("td")
      .evaluateAll((all) => all.map((cell) => cell.textContent));
    expect(cells).toEqual(["3", "—", "", "67 %", "", "", "", ""]);

    await card.getByLabel("Lesson").selectOption({ label: "Lesson 1" });
    await card.getByRole("button", { name: "Practise these: Mi, Do" }).click();
    await page.getByText(/^Practice Session — focusing on: Mi, Do/).waitFor();
    await page.locator(".lesson-navigator [aria-current='true']", { hasText: "Lesson 1" }).waitFor();
    expect(app.pageErrors).toEqual([]);
  });
});
