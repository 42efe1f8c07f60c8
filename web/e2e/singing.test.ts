// Answering by singing in Chromium, with a fake microphone that plays a WAV file this test writes: a sung
// Mi answers a Mi question and is recorded, a sung Fa answers it wrongly where Fa is a button, and a
// refused microphone says so in the meter's line while the buttons still answer.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { ProgressReport } from "../api";
import { registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";
import { writeSungWav } from "./sungWav";

let app: OpenApp | undefined;
let wavDir: string;

beforeAll(() => {
  wavDir = mkdtempSync(join(tmpdir(), "pitchwell-sung-"));
});

afterAll(() => {
  rmSync(wavDir, { recursive: true, force: true });
});

afterEach(async () => {
  await app?.close();
  app = undefined;
});

/** The fake device loops the file. */
function sungWav(midi: number): string {
  return writeSungWav(join(wavDir, `sung-${midi}.wav`), midi);
}

type SingingWindow = Window & {
  openedStreams?: MediaStream[];
  meterNotes?: string[];
  announcements?: string[];
};

/**
 * Lesson 1 with every draw of Math.random at 0.375: the first question is Mi. The page's streams are
 * kept, so the test can see their settings and that they end; the meter's readings are kept too.
 */
async function openSingingApp(midi: number, microphoneAllowed: boolean): Promise<OpenApp> {
  const opened = await openApp({
    chromiumFlags: [
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-audio-capture=${sungWav(midi)}`,
      "--autoplay-policy=no-user-gesture-required",
    ],
    permissions: microphoneAllowed ? ["microphone"] : [],
  });
  await opened.page.addInitScript(() => {
    const w = window as SingingWindow;
    Math.random = () => 0.375;
    w.openedStreams = [];
    w.meterNotes = [];
    w.announcements = [];
    const media = navigator.mediaDevices;
    const open = media.getUserMedia.bind(media);
    media.getUserMedia = async (constraints) => {
      const stream = await open(constraints);
      w.openedStreams?.push(stream);
      return stream;
    };
    new MutationObserver(() => {
      const text = document.querySelector(".singing-note")?.textContent;
      if (text && w.meterNotes?.at(-1) !== text) w.meterNotes?.push(text);
      // Every change of the polite region is an announcement.
      const said = document.querySelector(".singing-meter [aria-live]")?.textContent;
      if (said && w.announcements?.at(-1) !== said) w.announcements?.push(said);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await opened.page.reload();
  return opened;
}

async function switchOnSinging(page: Page) {
  await page.getByRole("button", { name: "Training Parameters" }).click();
  await page.getByRole("switch", { name: "Answer by Singing" }).click();
  await page.getByRole("button", { name: "Save and Exit" }).click();
}

const streamStates = (page: Page) =>
  page.evaluate(() =>
    ((window as SingingWindow).openedStreams ?? []).map((s) => ({
      ended: s.getAudioTracks().every((t) => t.readyState === "ended"),
      settings: (({ echoCancellation, noiseSuppression, autoGainControl }) => ({
        echoCancellation,
        noiseSuppression,
        autoGainControl,
      }))(s.getAudioTracks()[0].getSettings()),
    })),
  );

describe.skipIf(skipWithout(serverMissing()))("answering by singing", () => {
  it("takes a sung Mi as the answer to a Mi question, records it, and closes the microphone", async () => {
    app = await openSingingApp(64, true);
    const { page } = app;
    await registerAndReload(page, "cantora");
    await switchOnSinging(page);
    await page.getByRole("button", { name: "Start" }).click();
    // The microphone waits for the question's note to end.
    await page.getByText("The microphone listens once the note has ended.").waitFor();
    expect(await streamStates(page)).toEqual([]);

    await page.getByText("Correct!").waitFor({ timeout: 15_000 });
    await page.getByText("Exercises completed: 1").waitFor();
    await page.getByText("Total attempts: 1").waitFor();
    const notes = await page.evaluate(() => (window as SingingWindow).meterNotes);
    expect(notes).toContain("Mi");
    // The screen reader hears the nearest degree once, not at every frame of the needle.
    const announcements = await page.evaluate(() => (window as SingingWindow).announcements);
    expect(announcements?.at(-1)).toBe("Nearest degree: Mi");
    expect(new Set(announcements).size).toBe(announcements?.length);
    const streams = await streamStates(page);
    expect(streams.length).toBeGreaterThanOrEqual(1);
    expect(streams).toEqual(
      streams.map(() => ({
        ended: true,
        settings: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      })),
    );
    expect(await page.locator(".singing-meter").count()).toBe(0);

    const report = await page.evaluate(
      async () => (await (await fetch("/api/results")).json()) as ProgressReport,
    );
    expect(report.recent.map((r) => [r.note, r.correct, r.timedOut])).toEqual([["Mi", true, false]]);
    expect(app.pageErrors).toEqual([]);
  });

  it("takes a sung Fa as a wrong answer to a Mi question in a lesson that has Fa", async () => {
    app = await openSingingApp(65, true);
    const { page } = app;
    // Lesson 2 (Do, Mi, Fa, Sol): with the draws at 0.375 it asks Mi too.
    await page.getByRole("button", { name: /^Lesson 2:/ }).click();
    await switchOnSinging(page);
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByText("Incorrect — here’s the scale up to the correct note.").waitFor({ timeout: 15_000 });
    // Failed with the scale played, the question is closed: counted, but not as correct.
    await page.getByText("Exercises completed: 1").waitFor();
    await page.getByText("Correct answers: 0").waitFor();
    await page.getByText("Total attempts: 1").waitFor();
    expect(app.pageErrors).toEqual([]);
  });

  it("says in the meter's line that the microphone was refused, and the buttons still answer", async () => {
    app = await openSingingApp(64, false);
    const { page } = app;
    await switchOnSinging(page);
    await page.getByRole("button", { name: "Start" }).click();
    await page
      .getByText(
        "Microphone access was refused — allow it for this page, then switch Answer by Singing off and on.",
      )
      .waitFor({ timeout: 15_000 });
    await page.locator("button.note-button").nth(2).click();
    await page.getByText("Correct!").waitFor();
    expect(app.pageErrors).toEqual([]);
  });
});
