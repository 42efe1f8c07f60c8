import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openTestPage, type TestPage } from "./testPage";

let testPage: TestPage;
let page: Page;

beforeAll(async () => {
  testPage = await openTestPage("/e2e/pages/staff.html", () => typeof window.showStaff === "function");
  page = testPage.page;
});

afterAll(async () => {
  await testPage?.close();
});

/** What the staff's SVG shows: noteheads with their heights, accidentals, texts and its width. */
function drawing() {
  return page.evaluate(() => {
    const svg = document.querySelector("#staff svg");
    const heads = Array.from(document.querySelectorAll("#staff svg .vf-notehead"));
    return {
      svgCount: document.querySelectorAll("#staff svg").length,
      width: svg?.getBoundingClientRect().width ?? 0,
      headTops: heads.map((h) => Math.round(h.getBoundingClientRect().top)),
      accidentals: document.querySelectorAll("#staff svg .vf-stavenote .vf-modifiers path").length,
      text: svg?.textContent ?? "",
    };
  });
}

async function drawn(expected: (d: Awaited<ReturnType<typeof drawing>>) => boolean) {
  await page.waitForFunction(
    () => document.querySelectorAll("#staff svg .vf-notehead").length > 0,
    undefined,
    { timeout: 20_000 },
  );
  await expect.poll(async () => expected(await drawing()), { timeout: 10_000 }).toBe(true);
  return drawing();
}

describe("the interval staff in Chromium", () => {
  it("draws two noteheads, the second higher, with no part name and no accidental for naturals", async () => {
    await page.evaluate(() =>
      window.showStaff({ note: "Sol", keyName: "C", mode: "major", octaveReference: "C3" }),
    );
    const d = await drawn((d) => d.headTops.length === 2);
    expect(d.svgCount).toBe(1);
    expect(d.headTops[1]).toBeLessThan(d.headTops[0]);
    expect(d.accidentals).toBe(0);
    expect(d.text).not.toContain("Interval");
  });

  it("redraws when the notes change, with the sign of an altered note", async () => {
    await page.evaluate(() =>
      window.showStaff({ note: "Sol", keyName: "C", mode: "major", octaveReference: "C3" }),
    );
    const before = await drawn((d) => d.headTops.length === 2 && d.accidentals === 0);
    await page.evaluate(() =>
      window.showStaff({ note: "Mi", keyName: "C", mode: "minor", octaveReference: "C3" }),
    );
    const after = await drawn((d) => d.accidentals > 0);
    expect(after.svgCount).toBe(1);
    expect(after.headTops).toHaveLength(2);
    // E flat sits below G on the staff.
    expect(after.headTops[1]).toBeGreaterThan(before.headTops[1]);
  });

  it("follows the width of its drawing area", async () => {
    await page.evaluate(() =>
      window.showStaff({ note: "Si", keyName: "C", mode: "major", octaveReference: "C4" }),
    );
    const wide = await drawn((d) => d.headTops.length === 2);
    await page.evaluate(() => ((document.getElementById("staff") as HTMLElement).style.width = "300px"));
    const narrow = await drawn((d) => d.width < wide.width);
    expect(narrow.headTops).toHaveLength(2);
    expect(narrow.svgCount).toBe(1);
  });

  it("starts afresh after being removed", async () => {
    await page.evaluate(() => window.hideStaff());
    expect(await page.locator("#staff svg").count()).toBe(0);
    await page.evaluate(() =>
      window.showStaff({ note: "Sol", keyName: "Db", mode: "major", octaveReference: "C3" }),
    );
    const d = await drawn((d) => d.headTops.length === 2 && d.accidentals >= 2);
    expect(d.svgCount).toBe(1);
  });
});
