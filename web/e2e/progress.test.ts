// The progress screen against the real local server: recorded answers come back as the report with
// its ratings, a lesson row leads back to training, and the printed page holds the report alone.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import type { ExerciseResult } from "../api";
import { answer, postResults, registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

// Lesson 1 of level 1 without an error; lesson 4 of level 3 at 3 of 4, the wrong one last.
const scoredRun: ExerciseResult[] = [
  ...Array.from({ length: 10 }, () => answer({})),
  ...Array.from({ length: 3 }, () =>
    answer({
      level: 3,
      lesson: 4,
      mode: "dominant7",
      key: "Bb",
      octaves: "1",
      note: "Sol",
      responseTimeMs: 2500,
    }),
  ),
  answer({
    level: 3,
    lesson: 4,
    mode: "dominant7",
    key: "Bb",
    note: "HighDo",
    correct: false,
    responseTimeMs: 2500,
  }),
];

const rowCells = (page: Page, table: string) =>
  page
    .getByRole("table", { name: table })
    .locator('[role="row"]:not(.visually-hidden)')
    .evaluateAll((rows) =>
      rows.map((row) =>
        [...row.querySelectorAll('[role="rowheader"], [role="cell"]')].map((cell) =>
          (cell.querySelector(".progress-value") ?? cell).textContent?.trim(),
        ),
      ),
    );

/** Answers Mi until a question was not Mi; with scale playback on, that fails the question. */
async function failAQuestion(page: Page) {
  await page.getByRole("button", { name: "Start" }).click();
  const mi = page.locator("button.note-button", {
    has: page.locator(".note-button-name", { hasText: /^Mi$/ }),
  });
  const wrong = page.getByText("Incorrect — here’s the scale up to the correct note.");
  for (let asked = 0; asked < 3; asked++) {
    await mi.first().click();
    await wrong.or(page.getByText("Correct!", { exact: true })).waitFor();
    if (await wrong.isVisible()) return;
    await page.getByRole("button", { name: "Continue" }).click();
  }
  throw new Error("no question could be failed");
}

async function openProgress(page: Page) {
  await page.getByRole("button", { name: "Your Progress" }).click();
  await page.getByRole("table", { name: "By Lesson" }).waitFor();
}

describe.skipIf(skipServerSuite)("progress screen", () => {
  it("asks a visitor to log in", async () => {
    app = await openApp();
    const { page } = app;
    await page.getByRole("button", { name: "Your Progress" }).click();
    await page.getByText(/^Progress tracking is only available for registered users/).waitFor();
    await page.getByRole("button", { name: "Log In / Register" }).last().click();
    await page.locator("#username").waitFor();
  });

  it("shows recorded answers with their ratings, dates in the interface language", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await postResults(page, scoredRun);
    await openProgress(page);

    await expect.poll(() => page.locator(".progress-overall .badge").textContent()).toBe("Keep Training");
    const lessons = await rowCells(page, "By Lesson");
    expect(lessons).toContainEqual(["Major — Lesson 1", "Do", "10", "100%", "1.5s", "Mastered"]);
    expect(lessons).toContainEqual(["Dominant 7 — Lesson 4", "Si♭", "4", "75%", "2.5s", "Keep Training"]);
    expect(await rowCells(page, "By Mode")).toContainEqual([
      "Dominant 7",
      "4",
      "75%",
      "2.5s",
      "Keep Training",
    ]);
    const recent = page.getByRole("region", { name: "Recent Exercises" }).getByRole("listitem");
    await expect.poll(() => recent.count()).toBe(scoredRun.length);
    const newest = (await recent.first().textContent()) ?? "";
    expect(newest).toMatch(/^[A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2} [AP]M/);
    // Display names: the HighDo answer is the key's Do with button 8, the mode is translated.
    expect(newest).toContain("Do 8");
    expect(newest).toContain("Si♭ · Dominant 7 · 1 oct");
    expect(newest).toContain("Incorrect");

    // The dates follow the interface language, on the 24-hour clock in Italian and Portuguese.
    await page.getByRole("button", { name: "IT", exact: true }).click();
    const italian = page.getByRole("region", { name: "Esercizi Recenti" }).getByRole("listitem").first();
    expect(await italian.textContent()).toMatch(
      /^\d{1,2} (gen|feb|mar|apr|mag|giu|lug|ago|set|ott|nov|dic), \d{1,2}:\d{2}Livello.*Settima di Dominante · 1 ott/,
    );
    await page.getByRole("button", { name: "PT", exact: true }).click();
    const portuguese = page
      .getByRole("region", { name: "Exercícios Recentes" })
      .getByRole("listitem")
      .first();
    expect(await portuguese.textContent()).toMatch(/^\d{1,2} de [a-z]{3}\., \d{1,2}:\d{2}Nível/);

    expect(app.pageErrors).toEqual([]);
  });

  it("a lesson row returns to training on that lesson and ends mistake practice", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await postResults(page, scoredRun);
    await failAQuestion(page);
    await page.getByRole("button", { name: "Quit" }).click();
    await page.getByRole("button", { name: "Practice Mistaken Notes" }).click();
    await page.locator(".practice-banner").waitFor();

    await openProgress(page);
    await page.getByRole("button", { name: "Dominant 7 — Lesson 4" }).click();
    await page.getByRole("button", { name: "Start" }).waitFor();
    expect(await page.locator(".parameter-line").textContent()).toContain("Mode: Dominant 7");
    expect(await page.locator(".practice-banner").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("ear-training-level-lesson"))).toBe(
      JSON.stringify({ level: 3, lesson: 4 }),
    );
    expect(app.pageErrors).toEqual([]);
  });

  it("prints the heading with the user name and the report, without chrome, buttons or recent answers", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await postResults(page, scoredRun);
    await openProgress(page);

    await page.evaluate(() => {
      (window as unknown as { printed: number }).printed = 0;
      window.print = () => (window as unknown as { printed: number }).printed++;
    });
    await page.getByRole("button", { name: "Export to PDF" }).click();
    expect(await page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);

    const printTitle = page.getByRole("heading", { name: "Your Progress — anna" });
    expect(await printTitle.isVisible()).toBe(false);
    await page.emulateMedia({ media: "print" });
    expect(await printTitle.isVisible()).toBe(true);
    for (const hidden of [
      page.locator(".app-header"),
      page.locator(".app-footer"),
      page.getByRole("button", { name: "Back to Training" }),
      page.getByRole("button", { name: "Export to PDF" }),
      page.getByRole("region", { name: "Recent Exercises" }),
    ]) {
      expect(await hidden.isVisible()).toBe(false);
    }
    expect(await page.getByRole("table", { name: "By Mode" }).isVisible()).toBe(true);
    // Black on white: no text of the report in a grey or a colour, the rating badges excepted.
    const notBlack = await page.locator("#your-progress-printable").evaluate((report) =>
      [...report.querySelectorAll<HTMLElement>("*")]
        .filter((e) => !e.closest(".badge") && e.checkVisibility())
        .filter((e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim()))
        .filter((e) => getComputedStyle(e).color !== "rgb(0, 0, 0)")
        .map((e) => `${e.className}: ${getComputedStyle(e).color}`),
    );
    expect(notBlack).toEqual([]);

    // What actually reaches the paper, with the backgrounds a user may ask the print dialog for.
    const dir = mkdtempSync(join(tmpdir(), "pitchwell-print-"));
    try {
      const pdf = join(dir, "progress.pdf");
      writeFileSync(pdf, await page.pdf({ format: "A4", printBackground: true }));
      const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
      expect(text).toContain("Your Progress — anna");
      for (const shown of [
        "Overall Rating",
        "By Lesson",
        "Major — Lesson 1",
        "By Mode",
        "Keep Training",
        "Progress Over Time",
        "Exercises per day",
      ]) {
        expect(text).toContain(shown);
      }
      // The chart is a figure on paper: its lesson choice and table button stay on the screen.
      for (const absent of [
        "Recent Exercises",
        "Back to Training",
        "Export to PDF",
        "Quillmark",
        "Log Out",
        "Show table",
      ]) {
        expect(text).not.toContain(absent);
      }
      // The chart's lesson choice names "All Lessons"; the card after it may name its own selection.
      const chart = text.slice(text.indexOf("Progress Over Time"), text.indexOf("What You Hear"));
      expect(chart).not.toContain("All Lessons");
      // No tinted band: every pixel of the first page left of the report's left edge is white.
      const gray = execFileSync("pdftoppm", ["-gray", "-r", "72", "-f", "1", "-l", "1", pdf], {
        maxBuffer: 16 * 1024 * 1024,
      });
      const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(gray.toString("latin1", 0, 40));
      expect(header).not.toBeNull();
      const [width, height] = [Number(header![1]), Number(header![2])];
      const pixels = gray.subarray(header![0].length);
      const row = (y: number) => pixels.subarray(y * width, (y + 1) * width);
      const edge = Math.min(
        ...Array.from({ length: height }, (_, y) => row(y).findIndex((v) => v < 245)).filter((x) => x >= 0),
      );
      // The report starts at the page's 1 cm margin (28 px at 72 dpi), not a padding further in.
      expect(edge).toBeLessThanOrEqual(30);
      const tinted = Array.from({ length: height }, (_, y) => [...row(y).subarray(0, edge)]).flat();
      expect(tinted.filter((v) => v < 255)).toEqual([]);
      if (process.env.PRINT_SHOTS) {
        writeFileSync(join(process.env.PRINT_SHOTS, "printed.pdf"), await page.pdf({ format: "A4" }));
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
