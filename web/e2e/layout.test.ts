// Every screen at the desktop window's size and on a phone, in both themes: no serious or critical
// accessibility finding (axe), no page wider than its window, every button's label at 4.5:1 in its
// state (off, closed, hovered), the header in at most two rows with its menu, the parameters
// dialog's controls clear of its buttons, and the progress tables and chart legible at 390 px in
// Italian.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { answer, postResults, registerAndReload } from "./appApi";
import { launchChromium } from "./chromium";
import { startPitchwellServer, type PitchwellServer } from "./pitchwellServer";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

let server: PitchwellServer;
let browser: Browser;

beforeAll(async () => {
  if (skipServerSuite) return;
  server = await startPitchwellServer({ distDir: inject("appDistDir") });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

type Theme = "light" | "dark";

const sizes = {
  desktop: { width: 1200, height: 860 },
  phone: { width: 390, height: 844 },
};

let users = 0;

/** A page of its own (cookies, storage) in the theme and language given, logged in with results when asked. */
async function openPage(
  theme: Theme,
  size: { width: number; height: number },
  { lang = "en", withResults = false }: { lang?: string; withResults?: boolean } = {},
): Promise<Page> {
  const context = await browser.newContext({ viewport: size });
  await context.addInitScript(
    ([theme, lang]) => {
      localStorage.setItem("ear-training-theme", theme);
      localStorage.setItem("ear-training-ui-lang", lang);
    },
    [theme, lang],
  );
  const page = await context.newPage();
  await page.goto(server.url("/"));
  await page.locator(".app-header").waitFor();
  if (withResults) {
    await registerAndReload(page, `user${++users}`);
    await postResults(page, [
      ...Array.from({ length: 10 }, () => answer({})),
      answer({ level: 3, lesson: 4, mode: "dominant7", key: "Bb", note: "Sol", responseTimeMs: 2500 }),
      answer({ level: 3, lesson: 4, mode: "dominant7", key: "Bb", note: "HighDo", correct: false }),
      answer({ level: 2, lesson: 2, mode: "minor", key: "F#", note: "Re", timedOut: true, correct: false }),
    ]);
  }
  return page;
}

/** Opens a header tab, through the menu where the window folds the tabs into it. */
async function openTab(page: Page, name: string) {
  const menu = page.locator(".header-menu-button");
  if (await menu.isVisible()) await menu.click();
  await page.locator(".app-header").getByRole("button", { name, exact: true }).click();
}

/** The serious and critical findings of axe on the page as it is, one line each. */
async function axeFindings(page: Page): Promise<string[]> {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<unknown> } }).axe;
    const result = (await axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
      resultTypes: ["violations"],
    })) as {
      violations: { id: string; impact: string; nodes: { target: string[]; failureSummary: string }[] }[];
    };
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .flatMap((v) => v.nodes.map((n) => `${v.id} ${n.target.join(" ")}: ${n.failureSummary}`));
  });
  return violations;
}

/**
 * Every visible button with a text label whose contrast against what is behind it is under 4.5:1,
 * with the colours, the fading of the button and its ancestors counted in.
 */
function lowContrastButtons(page: Page, selector = "button, a.btn"): Promise<string[]> {
  return page.evaluate((selector) => {
    type Rgba = [number, number, number, number];
    const parse = (css: string): Rgba => {
      const m = css.match(/rgba?\(([^)]+)\)/);
      if (!m) return [0, 0, 0, 0];
      const [r, g, b, a = "1"] = m[1].split(/[\s,/]+/).filter(Boolean);
      return [Number(r), Number(g), Number(b), Number(a)];
    };
    const over = (top: Rgba, below: Rgba): Rgba => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as Rgba;
    };
    const luminance = ([r, g, b]: Rgba) => {
      const c = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
    };
    const backdrop = (element: Element): Rgba => {
      const layers: Rgba[] = [];
      for (let e: Element | null = element; e; e = e.parentElement) {
        const layer = parse(getComputedStyle(e).backgroundColor);
        if (layer[3] > 0) layers.push(layer);
        if (layer[3] >= 1) break;
      }
      return layers.reduceRight<Rgba>((below, top) => over(top, below), [255, 255, 255, 1]);
    };
    const fading = (element: Element) => {
      let opacity = 1;
      for (let e: Element | null = element; e; e = e.parentElement) {
        opacity *= Number(getComputedStyle(e).opacity);
      }
      return opacity;
    };
    const low: string[] = [];
    for (const button of document.querySelectorAll<HTMLElement>(selector)) {
      const label = button.innerText.trim();
      const box = button.getBoundingClientRect();
      if (!label || box.width === 0 || box.height === 0) continue;
      // The label's own colour: the deepest element holding text decides.
      const texts = [button, ...button.querySelectorAll<HTMLElement>("*")].filter((e) =>
        [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== ""),
      );
      for (const text of texts) {
        const behind = backdrop(text);
        const colour = parse(getComputedStyle(text).color);
        colour[3] *= fading(text);
        const front = over(colour, behind);
        const [hi, lo] = [luminance(front), luminance(behind)].sort((a, b) => b - a);
        const ratio = (hi + 0.05) / (lo + 0.05);
        if (ratio < 4.5) {
          const state = (button as HTMLButtonElement).disabled ? "off" : "on";
          low.push(`"${label.replace(/\s+/g, " ")}" (${state}) ${ratio.toFixed(2)}:1`);
        }
      }
    }
    return low;
  }, selector);
}

/** The page wider than the window, which then scrolls sideways: nothing is laid out for that. */
async function sidewaysScroll(page: Page): Promise<string[]> {
  const [page_, window_] = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
  return page_ > window_ ? [`the page is ${page_} px wide in a ${window_} px window`] : [];
}

/** Colours are read once they have settled: a button turning on fades between its two states. */
async function transitionsDone(page: Page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
}

async function startQuestion(page: Page) {
  await page.getByRole("button", { name: "Start" }).click();
  await page.getByRole("button", { name: "Re-Play" }).waitFor();
}

describe.skipIf(skipServerSuite)("every screen, both themes, desktop and phone", () => {
  for (const theme of ["light", "dark"] as const) {
    for (const [sizeName, size] of Object.entries(sizes)) {
      it(`has no serious finding and no faint button label (${theme}, ${sizeName})`, async () => {
        const page = await openPage(theme, size, { withResults: true });
        const findings: Record<string, string[]> = {};
        const check = async (screen: string) => {
          await transitionsDone(page);
          findings[screen] = [
            ...(await axeFindings(page)),
            ...(await lowContrastButtons(page)),
            ...(await sidewaysScroll(page)),
          ];
        };
        try {
          await page.locator(".note-button").first().waitFor();
          await check("home");
          await startQuestion(page);
          await check("training, question open");
          await page.getByRole("button", { name: "Answer" }).click();
          await page.locator(".staff-container svg").waitFor();
          await check("training, question closed");
          await page.getByRole("button", { name: "Quit" }).click();
          await page.locator(".results-heading").waitFor();
          await check("results");
          await openTab(page, "Your Progress");
          await page.getByRole("table", { name: "By Lesson" }).waitFor();
          await page.locator(".progress-chart-svg").waitFor();
          await check("progress");
          await openTab(page, "Settings");
          await page.locator("#defaultLevel").waitFor();
          await check("settings");
          await openTab(page, "User Manual");
          await page.locator(".manual-title").waitFor();
          await check("manual");
          await openTab(page, "Log Out");
          await page.getByRole("button", { name: "Start" }).waitFor();
          await openTab(page, "Log In / Register");
          await page.locator("#username").waitFor();
          await check("log in");
        } finally {
          await page.context().close();
        }
        expect(findings).toEqual(Object.fromEntries(Object.keys(findings).map((k) => [k, []])));
      });
    }

    it(`keeps every button label at 4.5:1 under the pointer (${theme})`, async () => {
      const page = await openPage(theme, sizes.desktop);
      try {
        await startQuestion(page);
        const low: string[] = [];
        const buttons = page.locator("main button:visible, .app-header button:visible");
        for (let i = 0; i < (await buttons.count()); i++) {
          const button = buttons.nth(i);
          await button.hover();
          await transitionsDone(page);
          await button.evaluate((b) => b.setAttribute("data-hovered", ""));
          low.push(...(await lowContrastButtons(page, "[data-hovered]")));
          await button.evaluate((b) => b.removeAttribute("data-hovered"));
        }
        expect(low).toEqual([]);
      } finally {
        await page.context().close();
      }
    });
  }
});

describe.skipIf(skipServerSuite)("narrow windows", () => {
  it("keeps the header to one row, with the rest behind a menu that the keyboard opens and Escape closes", async () => {
    for (const lang of ["en", "it"]) {
      const page = await openPage("light", sizes.phone, { lang, withResults: true });
      try {
        const header = page.locator(".app-header");
        const height = () => header.evaluate((h) => h.getBoundingClientRect().height);
        expect(await height()).toBeLessThanOrEqual(64);
        const menu = page.locator(".header-menu-button");
        expect(await menu.getAttribute("aria-expanded")).toBe("false");

        // From the top of the page, the keyboard reaches it after the maker's link and the product.
        await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        for (let presses = 0; presses < 3; presses++) await page.keyboard.press("Tab");
        expect(await menu.evaluate((m) => m === document.activeElement)).toBe(true);
        await page.keyboard.press("Enter");
        expect(await menu.getAttribute("aria-expanded")).toBe("true");
        const nav = page.locator("#header-menu");
        expect(await nav.isVisible()).toBe(true);
        await page.keyboard.press("Tab");
        expect(await nav.evaluate((n) => n.contains(document.activeElement))).toBe(true);
        await page.keyboard.press("Escape");
        expect(await nav.isVisible()).toBe(false);
        expect(await menu.evaluate((m) => m === document.activeElement)).toBe(true);

        // A tab chosen in the menu folds it away again.
        await menu.click();
        await nav.getByRole("button").first().click();
        await page.getByRole("table").first().waitFor();
        expect(await nav.isVisible()).toBe(false);
        expect(await height()).toBeLessThanOrEqual(64);
      } finally {
        await page.context().close();
      }
    }
  });

  it.each([768, 900, 1000])(
    "keeps the header to two rows at %i px in Portuguese, also for a long user name",
    async (width) => {
      const page = await openPage("light", { width, height: 800 }, { lang: "pt" });
      try {
        await registerAndReload(page, `margherita-${width}-con-un-nome-lungo`);
        const rows = await page.locator(".app-header").evaluate((header) => {
          const tops = new Set<number>();
          for (const item of header.querySelectorAll<HTMLElement>("a, button, span.greeting")) {
            const box = item.getBoundingClientRect();
            if (box.width > 0) tops.add(Math.round(box.top + box.height / 2));
          }
          // Items whose middles lie within 12 px of each other share a row.
          return [...tops].sort((a, b) => a - b).filter((y, i, all) => i === 0 || y - all[i - 1] > 12).length;
        });
        expect(rows).toBeLessThanOrEqual(2);
      } finally {
        await page.context().close();
      }
    },
  );

  it("says where the level is chosen: on the left beside the card, above it on a phone", async () => {
    for (const [size, text] of [
      [sizes.desktop, "Choose a level on the left, then hit Start when you’re ready."],
      [sizes.phone, "Choose a level above, then hit Start when you’re ready."],
    ] as const) {
      const page = await openPage("light", size);
      try {
        await page.getByText(text, { exact: true }).waitFor();
      } finally {
        await page.context().close();
      }
    }
  });

  it("lays each progress row out as a card at 390 px in Italian, the chart's labels at 11 px or more", async () => {
    const page = await openPage("dark", sizes.phone, { lang: "it", withResults: true });
    try {
      await openTab(page, "I Tuoi Progressi");
      await page.locator(".progress-chart-svg").waitFor();
      // No caption or value overlaps another or is cut, in either table.
      const clashes = await page.locator(".progress-row").evaluateAll((rows) =>
        rows.flatMap((row, r) => {
          const parts = [
            ...row.querySelectorAll<HTMLElement>(".progress-caption, .progress-value, .progress-row-label"),
          ];
          const boxes = parts.map((p) => p.getBoundingClientRect());
          const found: string[] = [];
          boxes.forEach((a, i) => {
            if (parts[i].scrollWidth > parts[i].clientWidth + 1)
              found.push(`row ${r}: "${parts[i].textContent}" cut`);
            boxes.slice(i + 1).forEach((b, j) => {
              const apart =
                a.right <= b.left + 0.5 ||
                b.right <= a.left + 0.5 ||
                a.bottom <= b.top + 0.5 ||
                b.bottom <= a.top + 0.5;
              if (!apart)
                found.push(`row ${r}: "${parts[i].textContent}" on "${parts[i + 1 + j].textContent}"`);
            });
          });
          return found;
        }),
      );
      expect(clashes).toEqual([]);
      const sizesPx = await page
        .locator(".progress-chart-svg text")
        .evaluateAll((texts) => texts.map((t) => t.getBoundingClientRect().height));
      expect(sizesPx.length).toBeGreaterThan(0);
      // A text box is about 1.2 times its font size; 11 px type makes boxes of 13 px.
      expect(Math.min(...sizesPx)).toBeGreaterThanOrEqual(13);
      const rendered = await page
        .locator(".progress-chart-svg text")
        .first()
        .evaluate(
          (t) => parseFloat(getComputedStyle(t).fontSize) * (t as SVGGraphicsElement).getScreenCTM()!.a,
        );
      expect(rendered).toBeGreaterThanOrEqual(11);
    } finally {
      await page.context().close();
    }
  });
});

describe.skipIf(skipServerSuite)("the training parameters dialog", () => {
  // 600 px high stands for a dialog with more controls than it has today.
  for (const height of [860, 775, 600]) {
    it(`scrolls its body clear of the buttons, every control in view when focused (1200 × ${height})`, async () => {
      const page = await openPage("light", { width: 1200, height });
      try {
        await page.getByRole("button", { name: "Training Parameters" }).click();
        const dialog = page.getByRole("dialog", { name: "Training Parameters" });
        await dialog.waitFor();
        expect(await dialog.getByRole("button", { name: "Close", exact: true }).count()).toBe(1);
        expect(await dialog.getByRole("button", { name: "Cancel", exact: true }).count()).toBe(1);

        const hidden: string[] = [];
        const body = dialog.locator(".dialog-body");
        const controls = await body.locator("select, button, input").count();
        await body.locator("select").first().focus();
        for (let i = 0; i < controls; i++) {
          const where = await page.evaluate(() => {
            const focused = document.activeElement as HTMLElement;
            const scroller = focused.closest(".dialog-body")!.getBoundingClientRect();
            const footer = document.querySelector(".dialog[open] .dialog-footer")!.getBoundingClientRect();
            const own = focused.getBoundingClientRect();
            // The control with its label and help text, as the user needs to see them.
            const field = (focused.closest(".field, .switch-field") ?? focused).getBoundingClientRect();
            const inView =
              own.top >= scroller.top - 0.5 && own.bottom <= Math.min(scroller.bottom, footer.top) + 0.5;
            return { id: focused.id, inView, fieldFits: field.height <= scroller.height };
          });
          if (!where.inView) hidden.push(where.id);
          expect(where.fieldFits).toBe(true);
          await page.keyboard.press("Tab");
        }
        expect(hidden).toEqual([]);
        // Scrolled to its end, the last help text ends above the footer.
        await body.evaluate((b) => (b.scrollTop = b.scrollHeight));
        const gap = await page.evaluate(() => {
          const helps = document.querySelectorAll(".dialog[open] .dialog-body .field-help");
          const last = helps[helps.length - 1].getBoundingClientRect();
          const footer = document.querySelector(".dialog[open] .dialog-footer")!.getBoundingClientRect();
          return footer.top - last.bottom;
        });
        expect(gap).toBeGreaterThanOrEqual(0);
      } finally {
        await page.context().close();
      }
    });
  }
});
