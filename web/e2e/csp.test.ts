// The page's Content-Security-Policy lets every part of the client work: no violation is reported
// while a visitor trains with sound, sees the staff and goes through every screen, and the offline
// worker installs.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const built = !skipWithout(serverMissing());
let app: OpenApp;

beforeAll(async () => {
  if (built) app = await openApp({ path: "/robots.txt" });
});

afterAll(async () => {
  await app?.close();
});

describe.skipIf(!built)("the page under its Content-Security-Policy", () => {
  it("reports no violation across training, the staff, every screen and the worker", async () => {
    const { page } = app;
    const refusals: string[] = [];
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) refusals.push(message.text());
    });
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { violations: string[] }).violations = seen;
      document.addEventListener("securitypolicyviolation", (event) =>
        seen.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });
    const response = await page.goto(app.server.url("/"));
    expect(response?.headers()["content-security-policy"]).toContain("script-src");

    await page.getByRole("button", { name: "Start", exact: true }).click();
    await page.locator("button.note-button-active:not([disabled])").first().click();
    await page.locator(".staff-container svg .vf-notehead").nth(1).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Quit", exact: true }).click();
    await page.getByRole("heading", { name: "Exercise Summary" }).waitFor();
    for (const tab of ["Your Progress", "User Manual", "Log In / Register"]) {
      await page.getByRole("button", { name: tab, exact: true }).click();
    }
    await page.getByLabel("Username").waitFor();
    await page.evaluate(() => navigator.serviceWorker.ready);

    expect(await page.evaluate(() => (window as unknown as { violations: string[] }).violations)).toEqual([]);
    expect(refusals).toEqual([]);
  });
});
