// Progress over time, export and import, and the two opt-in training choices, against the real local
// server in Chromium.
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { exportColumns, type ExerciseResult } from "../api";
import { answer, postResults, registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

// Two lessons of two modes, a failure, a time-out and an answer given before the note sounded.
const runs: ExerciseResult[] = [
  ...Array.from({ length: 6 }, (_, i) => answer({ note: i % 2 ? "Sol" : "HighDo" })),
  answer({ note: "Sol", correct: false, attempts: 1 }),
  answer({ level: 2, lesson: 3, mode: "minor", key: "F#", note: "La", responseTimeMs: 2400 }),
  answer({ level: 2, lesson: 3, mode: "minor", key: "F#", note: "Fa", correct: false, timedOut: true }),
  withoutResponseTime(answer({ note: "Do" })),
];

function withoutResponseTime(result: ExerciseResult): ExerciseResult {
  const { responseTimeMs: _none, ...early } = result;
  return early;
}

/** Everything the progress report shows, as text. */
async function reportText(page: Page) {
  await page.getByRole("table", { name: "By Lesson" }).waitFor();
  const rows = (table: string) =>
    page
      .getByRole("table", { name: table })
      .locator('[role="row"]:not(.visually-hidden)')
      .evaluateAll((all) => all.map((row) => row.textContent));
  return {
    overall: await page.locator(".progress-overall .badge").textContent(),
    lessons: await rows("By Lesson"),
    modes: await rows("By Mode"),
    recent: await page
      .getByRole("region", { name: "Recent Exercises" })
      .getByRole("listitem")
      .evaluateAll((items) => items.map((item) => item.textContent)),
  };
}

async function openProgress(page: Page) {
  await page.getByRole("button", { name: "Your Progress" }).click();
}

async function download(page: Page, link: string): Promise<{ name: string; text: string }> {
  const started = page.waitForEvent("download");
  await page.getByRole("link", { name: link }).click();
  const file = await started;
  const path = await file.path();
  return { name: file.suggestedFilename(), text: readFileSync(path, "utf8") };
}

describe.skipIf(skipServerSuite)("progress over time, export and import", () => {
  it("exports the results and imports them into a new account, which then shows the same report", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await postResults(page, runs);
    await openProgress(page);
    const original = await reportText(page);
    expect(original.recent).toHaveLength(runs.length);

    const json = await download(page, "Export JSON");
    expect(json.name).toBe("pitchwell-results.json");
    const exported = JSON.parse(json.text);
    expect(exported).toMatchObject({ format: "pitchwell-results", version: 3, username: "anna" });
    expect(exported.columns).toEqual([...exportColumns]);
    expect(exported.results).toHaveLength(runs.length);
    const csv = await download(page, "Export CSV");
    expect(csv.name).toBe("pitchwell-results.csv");
    const lines = csv.text.split("\r\n");
    expect(lines[0]).toBe(
      "createdAt,level,lesson,note,correct,timedOut,attempts,responseTimeMs,octaves,key,mode,wrongAnswers",
    );
    expect(lines.filter((line) => line !== "")).toHaveLength(runs.length + 1);

    // A second user, in a browser context of its own, starts from nothing and imports the file.
    const other = await app.newPage();
    await other.goto(app.server.url("/"));
    await registerAndReload(other, "bruno");
    await openProgress(other);
    await other.getByText("No exercises completed yet. Start training to see your progress!").waitFor();
    const picked = other.waitForEvent("filechooser");
    await other.getByRole("button", { name: "Import" }).click();
    await (
      await picked
    ).setFiles({
      name: "pitchwell-results.json",
      mimeType: "application/json",
      buffer: Buffer.from(json.text),
    });
    await other.getByText(`Import finished — Added: ${runs.length} · Duplicates: 0 · Refused: 0`).waitFor();
    expect(await reportText(other)).toEqual(original);

    // The same file again adds nothing.
    const again = other.waitForEvent("filechooser");
    await other.getByRole("button", { name: "Import" }).click();
    await (
      await again
    ).setFiles({ name: "again.json", mimeType: "application/json", buffer: Buffer.from(json.text) });
    await other.getByText(`Import finished — Added: 0 · Duplicates: ${runs.length} · Refused: 0`).waitFor();
    expect(await reportText(other)).toEqual(original);
    expect(app.pageErrors).toEqual([]);
  });

  it("refuses a file that is not an export and stores nothing", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await openProgress(page);
    await page.getByText("No exercises completed yet. Start training to see your progress!").waitFor();
    await page.locator("#progress-import-file").setInputFiles({
      name: "other.json",
      mimeType: "application/json",
      buffer: Buffer.from(JSON.stringify({ format: "someone-else", version: 1, results: [] })),
    });
    await page.locator(".progress-transfer-status .text-destructive").waitFor();
    const report = await page.evaluate(() => fetch("/api/results").then((r) => r.json()));
    expect(report.recent).toEqual([]);
  });

  it("draws the chart once a few runs are recorded, for all lessons or one, and keeps it in print", async () => {
    app = await openApp();
    const { page } = app;
    await registerAndReload(page, "anna");
    await postResults(page, runs);
    await openProgress(page);

    const heading = page.getByRole("heading", { name: "Progress Over Time" });
    await heading.waitFor();
    const card = page.locator(".progress-chart");
    // Every run was today: one bar, one point.
    await card.locator(".chart-bars rect").first().waitFor();
    expect(await card.locator(".chart-bars rect").count()).toBe(1);
    expect(await card.locator(".chart-dots circle").count()).toBe(1);
    expect(await page.locator("#progress-chart-lesson").locator("option").allTextContents()).toEqual([
      "All Lessons",
      "Major — Lesson 1",
      "Minor — Lesson 3",
    ]);

    await card.getByRole("button", { name: "Show table" }).click();
    const row = card.locator("tbody tr");
    // 10 answers today, 8 of them right.
    expect(await row.locator("td").allTextContents()).toEqual(["10", "80%"]);
    await page.locator("#progress-chart-lesson").selectOption({ label: "Minor — Lesson 3" });
    expect(await row.locator("td").allTextContents()).toEqual(["2", "50%"]);

    await page.emulateMedia({ media: "print" });
    expect(await heading.isVisible()).toBe(true);
    expect(await card.locator("svg").isVisible()).toBe(true);
    expect(await card.getByRole("button", { name: "Hide table" }).isVisible()).toBe(false);
    expect(await page.getByRole("link", { name: "Export JSON" }).isVisible()).toBe(false);
    expect(app.pageErrors).toEqual([]);
  });
});

describe.skipIf(skipServerSuite)("opt-in training choices", () => {
  it("keeps Resolve to Do and Focus on Weak Notes across a reload", async () => {
    app = await openApp();
    const { page } = app;
    const parameters = page.getByRole("button", { name: "Training Parameters" });
    const resolve = page.getByRole("switch", { name: "Resolve to Do" });
    const focus = page.getByRole("switch", { name: "Focus on Weak Notes" });

    await parameters.click();
    expect([await resolve.getAttribute("aria-checked"), await focus.getAttribute("aria-checked")]).toEqual([
      "false",
      "false",
    ]);
    // By keyboard: Space toggles a focused switch.
    await resolve.focus();
    await page.keyboard.press("Space");
    await focus.click();
    await page.getByRole("button", { name: "Save and Exit" }).click();

    await page.reload();
    await parameters.click();
    expect([await resolve.getAttribute("aria-checked"), await focus.getAttribute("aria-checked")]).toEqual([
      "true",
      "true",
    ]);
    const stored = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("ear-training-parameters") ?? "{}"),
    );
    expect(stored).toMatchObject({ resolveToDo: true, focusWeakNotes: true, playbackScaleOnError: true });
    expect(app.pageErrors).toEqual([]);
  });
});
