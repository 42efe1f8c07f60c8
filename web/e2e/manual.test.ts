// The user manual in Chromium: every heading and paragraph follows the language buttons at once.
import { afterEach, describe, expect, it } from "vitest";
import { StringTable, type LanguageCode } from "../i18n";
import { openApp, type OpenApp } from "./appPage";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

let app: OpenApp | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

const headingKeys = [
  "whyEarTraining",
  "understandingNotes",
  "intervalsTopic",
  "chordsTopic",
  "accountsAndProgressTopic",
  "masteryRulesTopic",
] as const;

describe.skipIf(skipServerSuite)("user manual", () => {
  it("shows the title and six sections in the language picked in the header", async () => {
    app = await openApp();
    const { page } = app;
    await page.getByRole("button", { name: "User Manual" }).click();
    const article = page.locator(".manual-text");
    await article.waitFor();

    const read = () =>
      article.evaluate((el) => ({
        title: el.querySelector("h1")?.textContent,
        headings: [...el.querySelectorAll("h2")].map((h) => h.textContent),
        last: el.querySelector("section:last-of-type p")?.textContent,
      }));
    const expected = (lang: LanguageCode) => ({
      title: StringTable.userManualTitle[lang],
      headings: headingKeys.map((key) => StringTable[key][lang]),
      last: StringTable.masteryRulesBody[lang],
    });

    expect(await read()).toEqual(expected("en"));
    for (const lang of ["it", "pt"] as const) {
      await page.getByRole("button", { name: lang.toUpperCase(), exact: true }).click();
      await page.getByRole("heading", { name: StringTable.userManualTitle[lang], level: 1 }).waitFor();
      expect(await read()).toEqual(expected(lang));
    }
    expect(app.pageErrors).toEqual([]);
  });
});
