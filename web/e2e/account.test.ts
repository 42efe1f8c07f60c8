// The account and settings screens in Chromium against the real local server.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function openAuth(page: Page) {
  await page.getByRole("button", { name: "Log In / Register" }).click();
  await page.getByRole("heading", { name: "Log In" }).waitFor();
}

/** Creates the account from the page itself (same origin, cookies kept) and reloads the client. */
async function registerFromPage(page: Page, username: string, password: string) {
  const status = await page.evaluate(
    async ([u, p]) =>
      (
        await fetch("/api/auth/register", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ username: u, password: p }),
        })
      ).status,
    [username, password] as const,
  );
  expect(status).toBe(201);
  await page.reload();
  await page.getByRole("button", { name: "Log Out" }).waitFor();
}

describe.skipIf(skipServerSuite)("account screen", () => {
  it("registers through the form and greets the new user", async () => {
    app = await openApp();
    const { page } = app;
    await openAuth(page);
    await page.getByRole("button", { name: "Register", exact: true }).click();
    await page.getByRole("heading", { name: "Create an Account" }).waitFor();
    await page.getByLabel("Username").fill("anna");
    await page.getByLabel("Password").fill("correct horse");
    await page.getByRole("button", { name: "Create Account" }).click();

    await page.getByText("Hi, anna").waitFor();
    await page.getByRole("button", { name: "Log Out" }).waitFor();
    expect(await page.getByRole("button", { name: "Log In / Register" }).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });

  it("shows a refused log-in under the kept fields, and Enter in either field submits again", async () => {
    app = await openApp();
    const { page } = app;
    const logins: string[] = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/api/auth/login")) logins.push(r.method());
    });
    await openAuth(page);
    const username = page.getByLabel("Username");
    const password = page.getByLabel("Password");
    expect(await username.evaluate((el) => el === document.activeElement)).toBe(true);

    await username.fill("nobody");
    await password.fill("not-this-one");
    await password.press("Enter");
    const status = page.getByRole("status");
    await status.getByText("Invalid username or password").waitFor();
    expect([await username.inputValue(), await password.inputValue()]).toEqual(["nobody", "not-this-one"]);

    await username.press("Enter");
    await page.waitForResponse((r) => r.url().endsWith("/api/auth/login"));
    expect(logins).toEqual(["POST", "POST"]);
    await page.getByRole("button", { name: "Log In", exact: true }).waitFor();
    expect(await status.textContent()).toBe("Invalid username or password");
  });

  it("leaves an empty field to the web view's validation", async () => {
    app = await openApp();
    const { page } = app;
    let sent = false;
    page.on("request", (r) => {
      if (r.url().includes("/api/auth/")) sent ||= r.method() === "POST";
    });
    await openAuth(page);
    await page.getByLabel("Username").fill("anna");
    await page.getByRole("button", { name: "Log In", exact: true }).click();
    expect(
      await page.getByLabel("Password").evaluate((el: HTMLInputElement) => el.validity.valueMissing),
    ).toBe(true);
    expect(sent).toBe(false);
  });
});

describe.skipIf(skipServerSuite)("settings screen", () => {
  it("saves the settings, which the training screen uses after going home", async () => {
    app = await openApp();
    const { page } = app;
    await registerFromPage(page, "bruno", "pw-bruno");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const iterations = page.locator("#iterations");
    await iterations.waitFor();

    await iterations.fill("2");
    await page.locator("#noteNomenclature").selectOption("anglo");
    await page.getByRole("button", { name: "Save Settings" }).click();
    await page.getByRole("status").getByText("Settings saved!").waitFor();

    await page.getByRole("button", { name: "Pitchwell 1" }).click();
    // Each button shows its number (1 to 8) before the note's name.
    const names = () =>
      page
        .locator(".note-button")
        .evaluateAll((buttons) => buttons.map((b) => (b.textContent ?? "").replace(/^\s*\d+/, "").trim()));
    await expect.poll(names, { timeout: 15_000 }).toEqual(["C", "D", "E", "F", "G", "A", "B", "C"]);

    const stored = await page.evaluate(async () => (await fetch("/api/settings")).json());
    expect(stored).toMatchObject({ iterationsPerLevel: 2, noteNomenclature: "anglo" });
  });

  it("shows an emptied number field as 0 and does not save it", async () => {
    app = await openApp();
    const { page } = app;
    await registerFromPage(page, "carla", "pw-carla");
    let puts = 0;
    page.on("request", (r) => {
      if (r.url().endsWith("/api/settings") && r.method() === "PUT") puts += 1;
    });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const iterations = page.locator("#iterations");
    await iterations.fill("");
    expect(await iterations.inputValue()).toBe("0");
    await page.getByRole("button", { name: "Save Settings" }).click();
    expect(await iterations.evaluate((el: HTMLInputElement) => el.validity.rangeUnderflow)).toBe(true);
    expect(puts).toBe(0);
    expect(await page.getByRole("status").textContent()).toBe("");
  });
});
