// A new key for every question, in the real client against the real local server: the parameter
// line follows the open question's key and each result is stored with the key it was asked in.
import { afterEach, describe, expect, it } from "vitest";
import type { ProgressReport } from "../api";
import { registerAndReload } from "./appApi";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe.skipIf(skipWithout(serverMissing()))("key changes", () => {
  it("asks two questions in two keys and stores each result with its key", async () => {
    app = await openApp();
    const { page } = app;
    // Every draw at 0: lesson 1 asks Do, then Mi; the next key is the first other than C, Db.
    await page.addInitScript(() => {
      Math.random = () => 0;
    });
    await registerAndReload(page, "anna");
    await page.getByRole("button", { name: "Training Parameters" }).click();
    await page.locator("#key-change-select").selectOption({ label: "New key every question" });
    await page.getByRole("button", { name: "Save and Exit" }).click();

    const posted = () =>
      page.waitForResponse((r) => r.url().endsWith("/api/results") && r.request().method() === "POST");
    await page.getByRole("button", { name: "Start" }).click();
    await page.getByText("Key: Do · Mode: Major · Number of Octaves: 1").waitFor();
    let sent = posted();
    await page.keyboard.press("c");
    await sent;
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Key: Re♭ · Mode: Major · Number of Octaves: 1").waitFor();
    sent = posted();
    await page.keyboard.press("e");
    await sent;

    const report = await page.evaluate(
      async () => (await (await fetch("/api/results")).json()) as ProgressReport,
    );
    expect(report.recent.map((r) => [r.note, r.key, r.correct])).toEqual([
      ["Mi", "Db", true],
      ["Do", "C", true],
    ]);
    const stored = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("ear-training-parameters") ?? "{}"),
    );
    expect(stored).toMatchObject({ key: "C", keyChange: "keyEveryQuestion" });
    expect(app.pageErrors).toEqual([]);
  });
});
