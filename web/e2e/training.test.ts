// The training screen in the real client against the real local server: a round with a wrong answer and
// its scale, the answer card's staff, keyboard answers, a scored session to its end, lesson locks and
// their unlocking, the narrow layout's side sheet, and the end of mistake practice by a lesson change.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, describe, expect, inject, it } from "vitest";
import type { ExerciseResult, ProgressReport } from "../api";
import { postResults, registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { pitchwellServerBuilt } from "./pitchwellServer";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

type RandomWindow = Window & { pitchwellRandom?: number };

/**
 * Every draw of Math.random gives the page's `pitchwellRandom` (0 until set), so the questions are known:
 * with 0, lesson 1 asks Do, then Mi, then Do again; with 0.6 it asks Sol, then Mi.
 */
async function openFixedApp(options: Parameters<typeof openApp>[0] = {}): Promise<OpenApp> {
  const opened = await openApp(options);
  await opened.page.addInitScript(() => {
    Math.random = () => (window as RandomWindow).pitchwellRandom ?? 0;
  });
  await opened.page.reload();
  return opened;
}

const noteButton = (page: Page, number: number) => page.locator("button.note-button").nth(number - 1);

async function enabledButtons(page: Page): Promise<number[]> {
  const disabled = await page
    .locator("button.note-button")
    .evaluateAll((all) => all.map((b) => (b as HTMLButtonElement).disabled));
  return disabled.flatMap((off, i) => (off ? [] : [i + 1]));
}

const liveText = (page: Page) =>
  page.locator(".exercise-card [aria-live='polite']").evaluate((region) => region.textContent ?? "");

/** The text of what a note button's accessible description points to. */
const described = (page: Page, number: number) =>
  noteButton(page, number).evaluate((button) => {
    const id = button.getAttribute("aria-describedby");
    return id === null ? "" : (document.getElementById(id)?.textContent ?? "");
  });

const lessonRow = (page: Page, lesson: number) =>
  page.getByRole("button", { name: new RegExp(`^Lesson ${lesson}:`) });

describe.skipIf(!pitchwellServerBuilt())("training screen", () => {
  it("plays an anonymous round: a wrong answer grows the scale, the answer card draws the staff", async () => {
    app = await openFixedApp();
    const { page } = app;
    await page.getByRole("button", { name: "Start" }).waitFor();
    expect(await enabledButtons(page)).toEqual([]);
    expect(await page.locator(".counter-line").count()).toBe(0);
    await page.getByText(/^You are not logged in/).waitFor();

    // Every text the scale line shows, in order, as its notes sound.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as Window & { scaleTexts?: string[] }).scaleTexts = seen;
      new MutationObserver(() => {
        const text = document.querySelector(".scale-line")?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      (window as RandomWindow).pitchwellRandom = 0.6;
    });
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    expect(await enabledButtons(page)).toEqual([1, 3, 5, 8]);
    expect(await noteButton(page, 1).getAttribute("class")).toBe("note-button note-button-active");
    expect(await noteButton(page, 2).getAttribute("class")).toBe("note-button note-button-inactive");

    // The question is Sol; Do is wrong, and with scale playback (the default) the question closes.
    await noteButton(page, 1).click();
    await page.getByText("Incorrect — here’s the scale up to the correct note.").waitFor();
    expect(await liveText(page)).toBe("Incorrect — here’s the scale up to the correct note.");
    await page.locator(".scale-line", { hasText: "Do, Re, Mi, Fa, Sol" }).waitFor();
    const grown = await page.evaluate(() => (window as Window & { scaleTexts?: string[] }).scaleTexts);
    expect(grown).toEqual(["Do", "Do, Re", "Do, Re, Mi", "Do, Re, Mi, Fa", "Do, Re, Mi, Fa, Sol"]);
    await page.getByText("Interval: Perfect 5th").first().waitFor();
    expect(await enabledButtons(page)).toEqual([]);
    expect(await page.getByText("Total attempts: 1").count()).toBe(1);
    // The right note and the wrong pick are marked, and say so.
    expect(await noteButton(page, 5).getAttribute("class")).toContain("note-button-right");
    expect(await noteButton(page, 1).getAttribute("class")).toContain("note-button-wrong");
    expect(await described(page, 5)).toBe("Right answer");
    expect(await described(page, 1)).toBe("Your answer");
    expect(await described(page, 3)).toBe("");

    const heads = page.locator(".answer-card .staff-container svg .vf-notehead");
    await heads.first().waitFor({ timeout: 30_000 });
    expect(await heads.count()).toBe(2);
    expect(await page.locator(".answer-card h2").textContent()).toBe("Sol · Perfect 5th");
    const background = await page
      .locator(".staff-container")
      .evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(background).toBe("rgb(255, 255, 255)");

    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    expect(await page.locator(".answer-card").count()).toBe(0);
    expect(await page.locator(".scale-line").count()).toBe(0);
    expect(await liveText(page)).toBe("");
    // The next question is Mi, answered with its button.
    await noteButton(page, 3).click();
    await page.getByText("Correct!", { exact: true }).waitFor();
    expect(await page.getByText("Exercises completed: 2").count()).toBe(1);
    expect(await page.getByText("Correct answers: 1").count()).toBe(1);
    // A right answer needs no marks.
    expect(await page.locator(".note-button-right, .note-button-wrong").count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });

  it("answers with the letter keys, but not from the parameters dialog", async () => {
    app = await openFixedApp();
    const { page } = app;
    await page.getByText("C for Do 1, E for Mi, G for Sol, C for Do 8").waitFor();
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();

    // Letters typed while choosing a key in the dialog change nothing on the exercise.
    const parameters = page.getByRole("button", { name: "Training Parameters" });
    await parameters.click();
    await page.locator("#key-select").focus();
    await page.keyboard.press("c");
    await page.keyboard.press("Escape");
    await page.locator("#key-select").waitFor({ state: "detached" });
    expect(await parameters.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.getByText("Total attempts: 0").count()).toBe(1);

    // Ctrl+C is the browser's, C alone answers the Do question.
    await page.keyboard.press("Control+c");
    expect(await page.getByText("Total attempts: 0").count()).toBe(1);
    await page.keyboard.press("c");
    await page.getByText("Correct!", { exact: true }).waitFor();
    expect(await page.getByText("Total attempts: 1").count()).toBe(1);

    // A letter of a note outside the lesson does nothing; E answers the Mi question.
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    await page.keyboard.press("d");
    await page.keyboard.press("e");
    await page.getByText("Correct!", { exact: true }).waitFor();
    expect(await page.getByText("Total attempts: 2").count()).toBe(1);
  });

  it("takes a registered user's scored session of two questions to the completion view", async () => {
    app = await openFixedApp();
    const { page } = app;
    await registerAndReload(page, "anna", {
      defaultLevel: 1,
      iterationsPerLevel: 2,
      responseTimeSeconds: 120,
      noteNomenclature: "latin",
    });
    await page.getByText(/^As a registered user/).waitFor();
    await page.getByRole("button", { name: "Start" }).click();
    await page.locator(".counter-line", { hasText: "Session: 0 / 2" }).waitFor();
    await page.locator(".countdown", { hasText: /^\s*\d+s$/ }).waitFor();

    await page.keyboard.press("c");
    await page.locator(".counter-line", { hasText: "Session: 1 / 2" }).waitFor();
    expect(await page.locator(".countdown").count()).toBe(0);
    await page.getByRole("button", { name: "Continue" }).click();
    await noteButton(page, 3).click();

    await page.getByRole("heading", { name: "Scored Session Complete!" }).waitFor();
    await page
      .getByText("You completed 2 exercises at Level 1 — Lesson 1: 2 correct, 2 total attempts.")
      .waitFor();
    await page.getByText("Key: Do · Mode: Major · Number of Octaves: 1").waitFor();
    expect(await page.locator("button.note-button").count()).toBe(0);
    expect(await page.locator(".lesson-navigator").count()).toBe(0);
    const region = await page.locator(".training-screen > [aria-live='polite']").textContent();
    expect(region).toContain("Scored Session Complete!");

    const report = await page.evaluate(
      async () => (await (await fetch("/api/results")).json()) as ProgressReport,
    );
    expect(report.summaryByLesson.find((l) => l.mode === "major" && l.lesson === 1)?.exercises).toBe(2);

    await page.getByRole("button", { name: "See Results" }).click();
    await page.getByRole("heading", { name: "Exercise Summary" }).waitFor();
    expect(app.pageErrors).toEqual([]);
  });

  it("locks a new user's later lessons and opens the next one once lesson 1 is mastered", async () => {
    app = await openFixedApp();
    const { page } = app;
    await registerAndReload(page, "bruno");
    const second = lessonRow(page, 2);
    await second.waitFor();
    expect(await lessonRow(page, 1).getAttribute("aria-disabled")).toBeNull();
    expect(await second.getAttribute("aria-disabled")).toBe("true");
    expect(await second.getAttribute("title")).toBe("Locked — master the previous lesson first");
    await second.click({ force: true });
    expect(await lessonRow(page, 1).getAttribute("aria-current")).toBe("true");
    // Level 1 is open; every later level shows its lock.
    const levelLocks = await page
      .locator(".level-header")
      .evaluateAll((all) => all.map((h) => h.querySelector(".level-lock") !== null));
    expect(levelLocks).toEqual([false, true, true, true, true]);

    // Ten right answers in a row master a lesson.
    const right: ExerciseResult = {
      level: 1,
      lesson: 1,
      note: "Mi",
      correct: true,
      timedOut: false,
      attempts: 1,
      responseTimeMs: 1200,
      octaves: "1",
      key: "C",
      mode: "major",
    };
    await postResults(
      page,
      Array.from({ length: 10 }, () => right),
    );
    await page.reload();
    await page.getByRole("button", { name: "Log Out" }).waitFor();
    await expect.poll(() => lessonRow(page, 2).getAttribute("aria-disabled"), { timeout: 15_000 }).toBeNull();
    expect(await lessonRow(page, 3).getAttribute("aria-disabled")).toBe("true");
    await lessonRow(page, 2).click();
    expect(await lessonRow(page, 2).getAttribute("aria-current")).toBe("true");
    await page.getByText("C for Do 1, E for Mi, F for Fa, G for Sol, C for Do 8").waitFor();
    // The mastered lesson carries its check mark.
    expect(await lessonRow(page, 1).getByRole("img", { name: "Mastered" }).count()).toBe(1);
    expect(await lessonRow(page, 2).getByRole("img", { name: "Mastered" }).count()).toBe(0);
  });

  it("on a narrow window chooses the lesson in the side sheet, which closes; Escape closes it too", async () => {
    app = await openFixedApp({ viewport: { width: 600, height: 860 } });
    const { page } = app;
    const opener = page.getByRole("button", { name: "Level 1 — Lesson 1" });
    await opener.click();
    const sheet = page.getByRole("dialog", { name: "Level Lesson" });
    await sheet.waitFor();
    const width = await sheet.evaluate((el) => el.getBoundingClientRect().width);
    expect(width).toBeCloseTo(500, 0);

    await sheet.getByRole("button", { name: "Level 2 — Minor" }).click();
    await sheet.getByRole("button", { name: "Lesson 3: Do, Mi♭, Fa, Sol, La♭, Si♭, Do" }).click();
    await sheet.waitFor({ state: "hidden" });
    const chosen = page.getByRole("button", { name: "Level 2 — Lesson 3" });
    await chosen.waitFor();
    await page.getByText("Key: Do · Mode: Minor · Number of Octaves: 1").waitFor();
    expect(await chosen.evaluate((el) => el === document.activeElement)).toBe(true);

    // The sheet keeps the expanded levels; Escape closes it and gives the focus back.
    await chosen.click();
    await sheet
      .getByRole("button", { name: /^Lesson 3:/ })
      .nth(1)
      .waitFor();
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "hidden" });
    expect(await chosen.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.locator(".level-list").count()).toBe(0);
  });

  it("ends mistake practice when a lesson is chosen, also for the next training screen", async () => {
    app = await openFixedApp();
    const { page } = app;
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    // The question is Do; Mi fails it.
    await page.keyboard.press("e");
    await page.getByRole("button", { name: "Quit" }).click();
    await page.getByRole("button", { name: "Practice Mistaken Notes" }).click();
    const banner = page.getByText("Practice Session — focusing on: Do");
    await banner.waitFor();
    await page.getByText("C for Do").first().waitFor();

    await lessonRow(page, 2).click();
    await banner.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "User Manual" }).click();
    await page.getByRole("button", { name: "Pitchwell 1" }).click();
    await lessonRow(page, 2).waitFor();
    expect(await page.locator(".practice-banner").count()).toBe(0);
    expect(await lessonRow(page, 2).getAttribute("aria-current")).toBe("true");
  });

  it("a scored run with a time-out gives the same figures on the results and the progress screen", async () => {
    app = await openFixedApp();
    const { page } = app;
    await registerAndReload(page, "carla", {
      defaultLevel: 1,
      iterationsPerLevel: 5,
      responseTimeSeconds: 3,
      noteNomenclature: "latin",
    });
    await page.getByRole("button", { name: "Start" }).click();
    // Do is left to time out: the live region says so and the right button is marked.
    await page.locator(".verdict", { hasText: "Time’s up" }).waitFor({ timeout: 10_000 });
    expect(await liveText(page)).toBe("Time’s up");
    expect(await described(page, 1)).toBe("Right answer");
    expect(await page.locator(".note-button-wrong").count()).toBe(0);
    expect(await page.getByText("Exercises completed: 1").count()).toBe(1);
    // Mi is failed with Sol, then Do, Mi and Do are right.
    for (const key of ["g", "c", "e", "c"]) {
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByRole("button", { name: "Re-Play" }).waitFor();
      await page.keyboard.press(key);
    }
    await page
      .getByText("You completed 5 exercises at Level 1 — Lesson 1: 3 correct, 4 total attempts.")
      .waitFor();
    await page.getByRole("button", { name: "See Results" }).click();
    const figures = await page.locator(".results-figures p").allTextContents();
    expect(figures).toEqual([
      "Total exercises completed: 5",
      "Correct answers: 3",
      "Total attempts made: 4",
      "Success Rate: 60%",
    ]);

    await page.getByRole("button", { name: "See Your Progress" }).click();
    const lesson = page.getByRole("table", { name: "By Lesson" }).locator('[role="row"]', {
      hasText: "Major — Lesson 1",
    });
    await lesson.waitFor();
    const cells = await lesson.locator(".progress-value").allTextContents();
    expect(cells.slice(0, 3)).toEqual(["Do", "5", "60%"]);
    expect(app.pageErrors).toEqual([]);
  });

  it("offers the next lesson once the run's stored answers master its lesson", async () => {
    app = await openFixedApp();
    const { page } = app;
    await registerAndReload(page, "dario", {
      defaultLevel: 1,
      iterationsPerLevel: 1,
      responseTimeSeconds: 120,
      noteNomenclature: "latin",
    });
    const right: ExerciseResult = {
      level: 1,
      lesson: 1,
      note: "Mi",
      correct: true,
      timedOut: false,
      attempts: 1,
      responseTimeMs: 1200,
      octaves: "1",
      key: "C",
      mode: "major",
    };
    // Nine right answers: the tenth, given in the run, masters the lesson.
    await postResults(
      page,
      Array.from({ length: 9 }, () => right),
    );
    await page.reload();
    await page.getByRole("button", { name: "Start" }).click();
    await page.keyboard.press("c");
    const next = page.getByRole("button", { name: "Next Lesson" });
    await next.waitFor();
    await next.click();
    await page.getByText("C for Do 1, E for Mi, F for Fa, G for Sol, C for Do 8").waitFor();
    expect(await lessonRow(page, 2).getAttribute("aria-current")).toBe("true");
    expect(await page.getByRole("button", { name: "Start" }).count()).toBe(1);
  });

  it.each([
    [1200, 775],
    [1200, 860],
  ])(
    "at %i × %i keeps the note buttons put over a round and the answer card in view",
    async (width, height) => {
      app = await openFixedApp({ viewport: { width, height } });
      const { page } = app;
      await registerAndReload(page, "emma", {
        defaultLevel: 1,
        iterationsPerLevel: 10,
        responseTimeSeconds: 3,
        noteNomenclature: "latin",
      });
      await page.evaluate(() => {
        const shifts: number[] = [];
        (window as Window & { shifts?: number[] }).shifts = shifts;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries())
            shifts.push((entry as PerformanceEntry & { value: number }).value);
        }).observe({ type: "layout-shift" });
      });
      const buttonsTop = () => noteButton(page, 1).evaluate((b) => b.getBoundingClientRect().top);
      await page.getByRole("button", { name: "Start" }).click();
      await page.getByRole("button", { name: "Re-Play" }).waitFor();
      const top = await buttonsTop();
      // A failed question with its scale and staff, a right one, a time-out and a reveal.
      await page.keyboard.press("e");
      await page.locator(".answer-card .staff-container svg").first().waitFor({ timeout: 30_000 });
      await page.locator(".scale-line", { hasText: "Do" }).waitFor();
      const card = await page.locator(".answer-card").evaluate((el) => el.getBoundingClientRect().bottom);
      expect(card).toBeLessThanOrEqual(height);
      expect(await page.evaluate(() => window.scrollY)).toBe(0);
      expect(await buttonsTop()).toBe(top);
      await page.getByRole("button", { name: "Continue" }).click();
      await page.keyboard.press("e");
      await page.getByText("Correct!", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Continue" }).click();
      await page.locator(".verdict", { hasText: "Time’s up" }).waitFor({ timeout: 10_000 });
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByRole("button", { name: "Answer" }).click();
      await page.locator(".answer-card .staff-container svg").first().waitFor();
      expect(await buttonsTop()).toBe(top);
      const shifts = await page.evaluate(() => (window as Window & { shifts?: number[] }).shifts ?? []);
      const score = shifts.reduce((sum, value) => sum + value, 0);
      expect(score).toBeLessThan(0.05);
    },
  );

  it("lays the note buttons out in one row of eight or two of four, never six and two", async () => {
    app = await openFixedApp();
    const { page } = app;
    const rows: Record<number, number[]> = {};
    for (const width of [390, 768, 840, 900, 1000, 1200]) {
      await page.setViewportSize({ width, height: 860 });
      const tops = await page
        .locator("button.note-button")
        .evaluateAll((all) => all.map((b) => Math.round(b.getBoundingClientRect().top)));
      const perRow = new Map<number, number>();
      for (const top of tops) perRow.set(top, (perRow.get(top) ?? 0) + 1);
      rows[width] = [...perRow.values()];
    }
    for (const counts of Object.values(rows)) expect([[8], [4, 4]]).toContainEqual(counts);
    expect(rows[1200]).toEqual([8]);
    expect(rows[390]).toEqual([4, 4]);
  });

  it("on a phone brings the answer card into view, at once when motion is reduced", async () => {
    app = await openFixedApp({ viewport: { width: 390, height: 844 }, reducedMotion: "reduce" });
    const { page } = app;
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByRole("button", { name: "Re-Play" }).waitFor();
    await page.keyboard.press("e");
    const card = page.locator(".answer-card");
    await card.waitFor();
    const box = await card.evaluate((el) => {
      const { top, bottom } = el.getBoundingClientRect();
      return { top, bottom, scrolled: window.scrollY };
    });
    expect(box.scrolled).toBeGreaterThan(0);
    expect(box.top).toBeGreaterThanOrEqual(0);
    expect(box.bottom).toBeLessThanOrEqual(844);
  });

  it("fetches the staff renderer while idle, before any staff is shown, from outside the entry chunk", async () => {
    const assets = join(inject("appDistDir"), "assets");
    const renderer = readdirSync(assets).filter(
      (f) => f.startsWith("opensheetmusicdisplay") && f.endsWith(".js"),
    );
    expect(renderer).toHaveLength(1);
    const html = readFileSync(join(inject("appDistDir"), "index.html"), "utf8");
    expect(html).not.toContain(renderer[0]);

    app = await openApp({ path: "/robots.txt" });
    const { page } = app;
    const fetched = page.waitForRequest((r) => r.url().endsWith(`/assets/${renderer[0]}`), {
      timeout: 30_000,
    });
    await page.goto(app.server.url("/"));
    await fetched;
    expect(await page.locator(".staff-container").count()).toBe(0);
  });
});
