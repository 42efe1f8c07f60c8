import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { IntervalStaffProps } from "../notation";
import { openApp } from "./appPage";
import { openTestPage, type TestPage } from "./testPage";
import { serverMissing, skipWithout } from "./prerequisites";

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
      clefPaths: document.querySelectorAll("#staff svg .vf-clef path").length,
      timeSignatures: document.querySelectorAll("#staff svg .vf-timesignature").length,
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

/** The staff removed and drawn anew with `props`, so its drawing is surely theirs. */
async function drawnAfresh(props: IntervalStaffProps) {
  await page.evaluate(() => window.hideStaff());
  await page.evaluate((p) => window.showStaff(p), props);
  return drawn((d) => d.headTops.length === 2);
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

  it("writes Do of C3 on the treble clef an octave lower and Do of C4 on the plain one, with no time signature", async () => {
    const low = await drawnAfresh({ note: "Sol", keyName: "C", mode: "major", octaveReference: "C3" });
    const high = await drawnAfresh({ note: "Sol", keyName: "C", mode: "major", octaveReference: "C4" });
    // C3 and G3 under the octave-lower clef sit where C4 and G4 sit under the plain one.
    expect(low.headTops).toEqual(high.headTops);
    // The small 8 below the clef.
    expect(low.clefPaths).toBeGreaterThan(high.clefPaths);
    expect([low.timeSignatures, high.timeSignatures]).toEqual([0, 0]);
  });

  it("draws Si of F# major as E#: a step below the F# an octave up, with its sharp", async () => {
    const si = await drawnAfresh({ note: "Si", keyName: "F#", mode: "major", octaveReference: "C4" });
    const octave = await drawnAfresh({ note: "HighDo", keyName: "F#", mode: "major", octaveReference: "C4" });
    const step = (octave.headTops[0] - octave.headTops[1]) / 7;
    // Both start on the same F#; the drawings may differ by a pixel of rounding.
    expect(Math.abs(si.headTops[0] - octave.headTops[0])).toBeLessThan(step / 2);
    expect(Math.abs(si.headTops[0] - si.headTops[1] - 6 * step)).toBeLessThan(step / 2);
    expect(si.accidentals).toBe(octave.accidentals);
  });
});

type StaffWindow = Window & { staffDocuments: string[] };

describe.skipIf(skipWithout(serverMissing()))("the answer card's staff in the app", () => {
  it("writes Si of F# major as E# under the heading Major 7th", async () => {
    const app = await openApp();
    try {
      const { page } = app;
      await page.addInitScript(() => {
        localStorage.setItem("ear-training-parameters", JSON.stringify({ key: "F#", octaveReference: "C4" }));
        localStorage.setItem("ear-training-level-lesson", JSON.stringify({ level: 1, lesson: 4 }));
        // Lesson 4 lists Do to HighDo: this draw asks Si, the seventh of eight.
        Math.random = () => 6.5 / 8;
        // Every MusicXML document the renderer reads.
        const documents: string[] = [];
        (window as unknown as StaffWindow).staffDocuments = documents;
        const parse = DOMParser.prototype.parseFromString;
        DOMParser.prototype.parseFromString = function (text: string, type: DOMParserSupportedType) {
          if (text.includes("<score-partwise")) documents.push(text);
          return parse.call(this, text, type);
        };
      });
      await page.reload();
      await page.getByRole("button", { name: "Start" }).click();
      await page.getByRole("button", { name: "Answer" }).click();
      await page
        .locator(".answer-card .staff-container svg .vf-notehead")
        .first()
        .waitFor({ timeout: 30_000 });
      expect(await page.locator(".answer-card").textContent()).toContain("Major 7th");

      const written = await page.evaluate(() => {
        const documents = (window as unknown as StaffWindow).staffDocuments;
        const doc = new DOMParser().parseFromString(documents[documents.length - 1], "application/xml");
        const text = (parent: Element, name: string) => parent.getElementsByTagName(name)[0]?.textContent;
        return Array.from(doc.getElementsByTagName("note")).map((n) =>
          [text(n, "step"), text(n, "alter"), text(n, "octave"), text(n, "accidental")].join(" "),
        );
      });
      expect(written).toEqual(["F 1 4 sharp", "E 1 5 sharp"]);
    } finally {
      await app.close();
    }
  });
});
