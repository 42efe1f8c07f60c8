// The shell in Chromium against the real server: what a reload keeps, the not-found page and its
// console entry, and links that leave the app without opener or referrer.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const built = !skipWithout(serverMissing());
let app: OpenApp;

beforeAll(async () => {
  if (built) app = await openApp();
});

afterAll(async () => {
  await app?.close();
});

describe.skipIf(!built)("the application shell", () => {
  it("keeps the chosen theme and language across a reload, without a light frame first", async () => {
    const { page } = app;
    await page.getByRole("button", { name: "Pitchwell 1" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);
    await page.getByRole("button", { name: "Toggle dark/light" }).click();
    await page.getByRole("button", { name: "PT" }).click();
    await page.getByRole("button", { name: "Entrar / Cadastrar" }).waitFor();

    // The class must be there when the body is parsed: the head script has run, the client not yet.
    await page.addInitScript(() => {
      const seen = window as unknown as { darkAtBody?: boolean };
      const observer = new MutationObserver(() => {
        if (!document.body) return;
        seen.darkAtBody = document.documentElement.classList.contains("dark");
        observer.disconnect();
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    await page.reload();
    await page.getByRole("button", { name: "Entrar / Cadastrar" }).waitFor();
    expect(await page.evaluate(() => (window as unknown as { darkAtBody?: boolean }).darkAtBody)).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("ear-training-theme"))).toBe("dark");
    expect(await page.evaluate(() => localStorage.getItem("ear-training-ui-lang"))).toBe("pt");
  });

  it("shows the not-found page outside the shell and logs each path once", async () => {
    const page = await app.newPage();
    const entries: string[] = [];
    page.on("console", (message) => {
      if (message.type() === "error") entries.push(message.text());
    });
    await page.goto(app.server.url("/no/such/page"));
    await page.getByRole("heading", { name: "404" }).waitFor();
    expect(await page.getByText("Oops! Page not found").isVisible()).toBe(true);
    expect(await page.locator("header").count()).toBe(0);

    await page.evaluate(() => {
      history.pushState(null, "", "/another");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await expect.poll(() => entries.length).toBe(2);
    expect(entries).toEqual([
      "404 Error: User attempted to access non-existent route: /no/such/page",
      "404 Error: User attempted to access non-existent route: /another",
    ]);

    await page.getByRole("link", { name: "Return to Home" }).click();
    await page.getByRole("button", { name: "Pitchwell 1" }).waitFor();
    await page.context().close();
  });

  it("opens the maker's links in a new context with neither opener nor referrer", async () => {
    const page = await app.newPage();
    await page.goto(app.server.url("/"));
    await page.getByRole("button", { name: "Pitchwell 1" }).waitFor();
    const links = await page
      .locator('a[target="_blank"]')
      .evaluateAll((anchors) => anchors.map((a) => a.getAttribute("rel")));
    expect(links.length).toBe(3);
    for (const rel of links) expect(rel?.split(" ").sort()).toEqual(["noopener", "noreferrer"]);
    // The name stands beside the logo, so the image itself is left out of the accessible name.
    const logo = page.locator("a.maker-link img");
    expect(await logo.getAttribute("alt")).toBe("");
    expect(await page.locator("header").getByRole("link", { name: "Quillmark", exact: true }).count()).toBe(
      1,
    );
    await expect.poll(() => logo.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
    await page.context().close();
  });
});
