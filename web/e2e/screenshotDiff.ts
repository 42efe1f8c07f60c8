// Screenshots of every screen from two builds of the client, compared pixel by pixel: a change to the
// style sheets that should look the same shows where it does not. Run through scripts/screenshot-diff,
// which names the two builds (directories made by `make web`); this is no test of `make test`.
//
// Both builds are served by the same pitchwell-server program from copies of one data directory, so
// the user, the answers and their times are the same; the page's clock is fixed and its random
// numbers seeded, so the training screen asks the same question in both.
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import pixelmatch from "pixelmatch";
import { PNG } from "pngjs";
import { answer, postResults, registerAndReload } from "./appApi";
import { launchChromium } from "./chromium";
import { startPitchwellServer } from "./pitchwellServer";

const themes = ["light", "dark"] as const;
const sizes = {
  desktop: { width: 1200, height: 860 },
  phone: { width: 390, height: 844 },
};
const username = "screens";
const password = "correct horse battery";
// Some hours after the answers, the same instant in both runs.
const shownAt = Date.now() + 3 * 3600_000;

/** Opens a header tab, through the menu where the window folds the tabs into it. */
async function openTab(page: Page, name: string) {
  const menu = page.locator(".header-menu-button");
  if (await menu.isVisible()) await menu.click();
  await page.locator(".app-header").getByRole("button", { name, exact: true }).click();
}

async function settled(page: Page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
}

/**
 * Every screen, each with what shows that it is drawn. The answers of the training screen are stored
 * with the server's time, which differs between the runs: the progress screen comes before them.
 */
const screens: readonly { name: string; open: (page: Page) => Promise<void> }[] = [
  { name: "home", open: (page) => page.locator(".note-button").first().waitFor() },
  {
    name: "progress",
    open: async (page) => {
      await openTab(page, "Your Progress");
      await page.getByRole("table", { name: "By Lesson" }).waitFor();
      await page.locator(".progress-chart-svg").waitFor();
    },
  },
  {
    name: "settings",
    open: async (page) => {
      await openTab(page, "Settings");
      await page.locator("#defaultLevel").waitFor();
    },
  },
  {
    name: "manual",
    open: async (page) => {
      await openTab(page, "User Manual");
      await page.locator(".manual-title").waitFor();
    },
  },
  {
    name: "training",
    open: async (page) => {
      await page.locator(".product-button").click();
      await page.getByRole("button", { name: "Start" }).click();
      await page.getByRole("button", { name: "Re-Play" }).waitFor();
    },
  },
  {
    name: "results",
    open: async (page) => {
      await page.getByRole("button", { name: "Quit" }).click();
      await page.locator(".results-heading").waitFor();
    },
  },
  {
    name: "login",
    open: async (page) => {
      await openTab(page, "Log Out");
      await page.getByRole("button", { name: "Start" }).waitFor();
      await openTab(page, "Log In / Register");
      await page.locator("#username").waitFor();
    },
  },
];

/** A data directory with the user and a spread of answers (several lessons, a miss, a time-out). */
async function makeData(browser: Browser, distDir: string): Promise<string> {
  const dataDir = mkdtempSync(join(tmpdir(), "pitchwell-screens-data-"));
  const server = await startPitchwellServer({ distDir, dataDir });
  const page = await browser.newPage();
  try {
    await page.goto(server.url("/"));
    await registerAndReload(page, username);
    await postResults(page, [
      ...Array.from({ length: 10 }, () => answer({})),
      answer({ level: 3, lesson: 4, mode: "dominant7", key: "Bb", note: "Sol", responseTimeMs: 2500 }),
      answer({ level: 3, lesson: 4, mode: "dominant7", key: "Bb", note: "HighDo", correct: false }),
      answer({ level: 2, lesson: 2, mode: "minor", key: "F#", note: "Re", timedOut: true, correct: false }),
    ]);
  } finally {
    await page.close();
    await server.stop();
  }
  return dataDir;
}

/** Takes every screen of one build in one theme and size into `outDir`, as <screen>.png. */
async function shoot(
  browser: Browser,
  distDir: string,
  dataDir: string,
  theme: string,
  viewport: { width: number; height: number },
  outDir: string,
) {
  const ownData = mkdtempSync(join(tmpdir(), "pitchwell-screens-run-"));
  cpSync(dataDir, ownData, { recursive: true });
  const server = await startPitchwellServer({ distDir, dataDir: ownData });
  const context = await browser.newContext({ viewport, reducedMotion: "reduce" });
  try {
    await context.addInitScript((theme) => {
      localStorage.setItem("ear-training-theme", theme);
      localStorage.setItem("ear-training-ui-lang", "en");
      // The same sequence of questions in every run (a small linear congruential generator).
      let seed = 12345;
      Math.random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    }, theme);
    const page = await context.newPage();
    await page.clock.setFixedTime(shownAt);
    await page.goto(server.url("/"));
    await page.evaluate(
      async ({ username, password }) => {
        const response = await fetch("/api/auth/login", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ username, password }),
        });
        if (!response.ok) throw new Error(`log in: ${response.status}`);
      },
      { username, password },
    );
    await page.reload();
    await page.locator(".app-header .header-logout").waitFor({ state: "attached" });
    for (const screen of screens) {
      await screen.open(page);
      await settled(page);
      await page.screenshot({
        path: join(outDir, `${screen.name}.png`),
        fullPage: true,
        animations: "disabled",
        caret: "hide",
      });
    }
  } finally {
    await context.close();
    await server.stop();
    rmSync(ownData, { recursive: true, force: true });
  }
}

/** The image on a canvas of the given size, transparent beyond its own edges. */
function padded(image: PNG, width: number, height: number): Buffer {
  if (image.width === width && image.height === height) return image.data;
  const out = Buffer.alloc(width * height * 4);
  for (let y = 0; y < image.height; y++) {
    image.data.copy(out, y * width * 4, y * image.width * 4, (y + 1) * image.width * 4);
  }
  return out;
}

interface Comparison {
  changed: number;
  total: number;
  sizes: string;
  /** The box around the changed pixels, "x0,y0–x1,y1", or "" where none changed. */
  region: string;
}

function changedRegion(a: Buffer, b: Buffer, width: number): string {
  let [left, top, right, bottom] = [Infinity, Infinity, -1, -1];
  for (let i = 0; i < a.length; i += 4) {
    if (a.readUInt32BE(i) === b.readUInt32BE(i)) continue;
    const x = (i / 4) % width;
    const y = Math.floor(i / 4 / width);
    [left, top, right, bottom] = [
      Math.min(left, x),
      Math.min(top, y),
      Math.max(right, x),
      Math.max(bottom, y),
    ];
  }
  return right < 0 ? "" : `${left},${top}–${right},${bottom}`;
}

/** Counts the pixels that differ (any channel, no tolerance) and writes them in red over a faded copy. */
function compare(basePath: string, headPath: string, diffPath: string): Comparison {
  const base = PNG.sync.read(readFileSync(basePath));
  const head = PNG.sync.read(readFileSync(headPath));
  const width = Math.max(base.width, head.width);
  const height = Math.max(base.height, head.height);
  const diff = new PNG({ width, height });
  const [before, after] = [padded(base, width, height), padded(head, width, height)];
  const changed = pixelmatch(before, after, diff.data, width, height, { threshold: 0, includeAA: true });
  writeFileSync(diffPath, PNG.sync.write(diff));
  const sizes =
    `${base.width}×${base.height}` +
    (base.width === head.width && base.height === head.height ? "" : ` → ${head.width}×${head.height}`);
  return { changed, total: width * height, sizes, region: changedRegion(before, after, width) };
}

export async function screenshotDiff(baseDist: string, headDist: string, outDir: string) {
  const browser = await launchChromium(["--force-color-profile=srgb", "--font-render-hinting=none"]);
  const dataDir = await makeData(browser, headDist);
  const rows: string[] = [];
  try {
    for (const theme of themes) {
      for (const [sizeName, viewport] of Object.entries(sizes)) {
        const where = `${theme}-${sizeName}`;
        const dirs = Object.fromEntries(
          ["base", "head", "diff"].map((kind) => {
            const dir = join(outDir, kind, where);
            mkdirSync(dir, { recursive: true });
            return [kind, dir];
          }),
        );
        await shoot(browser, baseDist, dataDir, theme, viewport, dirs.base);
        await shoot(browser, headDist, dataDir, theme, viewport, dirs.head);
        for (const { name } of screens) {
          const file = `${name}.png`;
          const { changed, total, sizes, region } = compare(
            join(dirs.base, file),
            join(dirs.head, file),
            join(dirs.diff, file),
          );
          const share = ((100 * changed) / total).toFixed(3);
          rows.push(`| ${name} | ${theme} | ${sizeName} | ${sizes} | ${changed} | ${share} % | ${region} |`);
        }
      }
    }
  } finally {
    await browser.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
  const table = [
    "| screen | theme | size | pixels | changed | share | where |",
    "|---|---|---|---|---|---|---|",
    ...rows,
  ].join("\n");
  writeFileSync(join(outDir, "summary.md"), table + "\n");
  console.log(table);
}
