// Server set-up for end-to-end tests, sent from the page itself so that the session cookie and the
// same-origin checks are those of the app.
import type { Page } from "playwright-core";
import type { ExerciseResult, UserSettings } from "../api";

async function send(page: Page, requests: ReadonlyArray<{ path: string; method: string; body: unknown }>) {
  await page.evaluate(async (all) => {
    for (const { path, method, body } of all) {
      const response = await fetch(path, {
        method,
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    }
  }, requests);
}

/**
 * Registers (which opens the session), stores the settings when given, and reloads so that the shell
 * finds the session; resolves once the settings have been read and the header shows the user.
 */
export async function registerAndReload(page: Page, username: string, settings?: UserSettings) {
  await send(page, [
    { path: "/api/auth/register", method: "POST", body: { username, password: "correct horse battery" } },
    ...(settings ? [{ path: "/api/settings", method: "PUT", body: settings }] : []),
  ]);
  const settingsRead = page.waitForResponse((r) => r.url().endsWith("/api/settings"));
  await page.reload();
  // In the header's menu on a narrow window, and in any language.
  await page.locator(".app-header .header-logout").waitFor({ state: "attached" });
  await settingsRead;
}

export async function postResults(page: Page, results: readonly ExerciseResult[]) {
  await send(
    page,
    results.map((body) => ({ path: "/api/results", method: "POST", body })),
  );
}

/** A recorded answer of lesson 1 of level 1, right at the first try, with the fields a test changes. */
export const answer = (over: Partial<ExerciseResult>): ExerciseResult => ({
  level: 1,
  lesson: 1,
  note: "Mi",
  correct: true,
  timedOut: false,
  attempts: 1,
  responseTimeMs: 1500,
  octaves: "1",
  key: "C",
  mode: "major",
  ...over,
});
