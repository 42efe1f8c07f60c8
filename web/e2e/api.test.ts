// The API client and the session record in Chromium against the real local server: same origin,
// cookies carried, the exact bodies accepted, and the server's refusals surfacing as ApiError texts.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ExerciseResult, ProgressReport, UserSettings } from "../api";
import { launchChromium } from "./chromium";
import { webDir } from "./clientServer";
import type { CallOutcome } from "./pages/api";
import { startPitchwellServer, type PitchwellServer } from "./pitchwellServer";
import { serverMissing, skipWithout } from "./prerequisites";

const built = !skipWithout(serverMissing());
let distDir: string;
let server: PitchwellServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  if (!built) return;
  distDir = mkdtempSync(join(tmpdir(), "pitchwell-api-page-"));
  await build({
    root: webDir,
    configFile: join(webDir, "vite.config.ts"),
    logLevel: "silent",
    build: {
      outDir: distDir,
      emptyOutDir: true,
      rolldownOptions: { input: join(webDir, "e2e/pages/api.html") },
    },
  });
  server = await startPitchwellServer({ distDir });
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.url("/e2e/pages/api.html"));
  await page.waitForFunction(() => typeof window.callApi === "function" && window.sessionSnapshot().checked);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

function call(operation: string, ...args: unknown[]): Promise<CallOutcome> {
  return page.evaluate(([op, rest]) => window.callApi(op as never, ...rest), [operation, args] as const);
}

const settings: UserSettings = {
  defaultLevel: 3,
  iterationsPerLevel: 20,
  responseTimeSeconds: 8,
  noteNomenclature: "anglo",
  dailyGoal: 35,
};

const result: ExerciseResult = {
  level: 2,
  lesson: 4,
  note: "Mi",
  correct: true,
  timedOut: false,
  attempts: 1,
  responseTimeMs: 1200,
  octaves: "3",
  key: "Eb",
  mode: "minor",
};

describe.skipIf(!built)("the API client against the local server", () => {
  it("starts logged out and turns a refused log-in into the server's message", async () => {
    expect(await page.evaluate(() => window.sessionSnapshot())).toEqual({
      loggedIn: false,
      username: null,
      checked: true,
    });
    expect(await call("apiLogin", "nobody", "not-a-password")).toEqual({
      ok: false,
      error: "ApiError",
      message: "Invalid username or password",
    });
    expect(await call("apiGetSettings")).toMatchObject({
      ok: false,
      error: "ApiError",
      message: "Not logged in",
    });
  });

  it("registers, is logged in by the cookie, and stores settings and results", async () => {
    expect(await call("apiRegister", "anna", "a long enough secret")).toMatchObject({ ok: true });
    expect(await page.evaluate(() => window.refreshSession())).toEqual({
      loggedIn: true,
      username: "anna",
      checked: true,
    });

    expect(await call("apiPutSettings", settings)).toMatchObject({ ok: true });
    expect(await call("apiGetSettings")).toEqual({ ok: true, value: settings });

    const { responseTimeMs: _unplayed, ...beforeTheNote } = result;
    expect(await call("apiPostResult", result)).toMatchObject({ ok: true });
    expect(
      await call("apiPostResult", { ...beforeTheNote, correct: false, timedOut: true, attempts: 0 }),
    ).toMatchObject({ ok: true });
    const answer = await call("apiGetResults");
    expect(answer.ok).toBe(true);
    const report = (answer as { value: ProgressReport }).value;
    expect(report.recent.map((r) => [r.note, r.key, r.mode, r.octaves, r.correct, r.timedOut])).toEqual(
      expect.arrayContaining([
        ["Mi", "Eb", "minor", "3", true, false],
        ["Mi", "Eb", "minor", "3", false, true],
      ]),
    );
    expect(report.summaryByLesson).toContainEqual(
      expect.objectContaining({ mode: "minor", lesson: 4, exercises: 2 }),
    );
  });

  it("logs out, after which the server no longer knows the user", async () => {
    expect(await page.evaluate(() => window.logOut())).toMatchObject({ ok: true });
    expect(await page.evaluate(() => window.sessionSnapshot())).toEqual({
      loggedIn: false,
      username: null,
      checked: true,
    });
    expect(await page.evaluate(() => window.refreshSession())).toMatchObject({ loggedIn: false });
    expect(await call("apiGetResults")).toMatchObject({ ok: false, message: "Not logged in" });
  });

  it("logs back in with the same account", async () => {
    expect(await call("apiLogin", "anna", "a long enough secret")).toMatchObject({ ok: true });
    expect(await page.evaluate(() => window.refreshSession())).toEqual({
      loggedIn: true,
      username: "anna",
      checked: true,
    });
    expect(await call("apiGetSettings")).toEqual({ ok: true, value: settings });
  });
});
