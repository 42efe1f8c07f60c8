// The client's size and responsiveness, measured on a production build in Debian's chromium against the
// real pitchwell-server:
//   - the main script (the staff renderer's chunk excluded), the style sheet and the staff chunk, brotli
//     at quality 11, against the 60 KB budget of the main script;
//   - an answer click to the next painted frame, beside the frame interval measured in the same page;
//   - an answer click to the staff's noteheads in the page: the first one (the chunk fetched while the
//     page was idle), and the later ones with the chunk loaded.
// Arguments: none. BUILD_DIR (default build) holds pitchwell-server; ROUNDS (default 15) answers.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import {
  buildClient,
  dashboardRow,
  launchChromium,
  median,
  met,
  ms,
  openWhenServed,
  removeDir,
  startServer,
  tempDir,
  times,
} from "./harness.mjs";

const rounds = Number(process.env.ROUNDS ?? 15);
const budget = 60 * 1024;

const brotli = (file) =>
  brotliCompressSync(readFileSync(file), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  }).length;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

const outDir = tempDir("pitchwell-bench-web-");
const dataDir = tempDir("pitchwell-bench-data-");
let server;
let browser;
try {
  await buildClient(outDir);

  // Sizes: the entry named by index.html, the style sheet, and the chunk holding the staff renderer.
  const html = readFileSync(join(outDir, "index.html"), "utf8");
  const entry = /<script[^>]+src="\/(assets\/[^"]+\.js)"/.exec(html)[1];
  const css = /<link[^>]+href="\/(assets\/[^"]+\.css)"/.exec(html)[1];
  const assets = readdirSync(join(outDir, "assets")).filter((f) =>
    f.endsWith(".js"),
  );
  const staff = assets
    .map((f) => ({ f, text: readFileSync(join(outDir, "assets", f), "utf8") }))
    .find(
      ({ f, text }) =>
        `assets/${f}` !== entry && text.includes("OpenSheetMusicDisplay"),
    );
  const mainSize = brotli(join(outDir, entry));
  console.log(
    `main script ${entry}: ${kb(mainSize)} brotli, ${(mainSize / budget).toFixed(2)}x the 60 KB budget`,
  );
  dashboardRow(
    "main script, brotli",
    kb(mainSize),
    "budget",
    kb(budget),
    times(mainSize / budget),
    `≤ 1×: ${met(mainSize <= budget)}`,
  );
  const cssSize = brotli(join(outDir, css));
  console.log(`style sheet ${css}: ${kb(cssSize)} brotli`);
  dashboardRow("style sheet, brotli", kb(cssSize));
  if (staff) {
    const staffSize = brotli(join(outDir, "assets", staff.f));
    console.log(
      `staff chunk assets/${staff.f}: ${kb(staffSize)} brotli (loaded on demand)`,
    );
    dashboardRow("staff chunk (on demand), brotli", kb(staffSize));
  }

  server = await startServer(outDir, dataDir);
  browser = await launchChromium();
  const page = await browser.newPage({
    viewport: { width: 1200, height: 860 },
  });
  await openWhenServed(page, server.url);
  await page.locator(".note-button").first().waitFor();

  const frameMs = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const stamps = [];
        const step = (t) => {
          stamps.push(t);
          if (stamps.length < 61) requestAnimationFrame(step);
          else resolve(stamps.slice(1).map((s, i) => s - stamps[i]));
        };
        requestAnimationFrame(step);
      }),
  );
  const frame = median(frameMs);

  await page.getByRole("button", { name: "Start", exact: true }).click();
  const clickToFrame = [];
  const clickToStaff = [];
  let firstStaff;
  for (let round = 0; round <= rounds; round++) {
    if (round > 0)
      await page.getByRole("button", { name: "Continue", exact: true }).click();
    await page
      .locator(
        ".note-button-active:not([disabled]):not([aria-disabled='true'])",
      )
      .first()
      .waitFor();
    // Any answer closes the question (a wrong one plays the scale), which shows the answer card.
    const timing = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const button = document.querySelector(".note-button-active");
          const noteheads = () =>
            document.querySelectorAll(".staff-container svg .vf-notehead")
              .length >= 2;
          const clicked = performance.now();
          let painted;
          const observer = new MutationObserver(() => {
            if (noteheads()) {
              observer.disconnect();
              resolve({ painted, staff: performance.now() - clicked });
            }
          });
          observer.observe(document.body, { childList: true, subtree: true });
          // The frame after the click: the answered question must already be in the document then.
          requestAnimationFrame(() => {
            const answered = [...document.querySelectorAll("button")].some(
              (b) => b.textContent === "Continue",
            );
            painted = answered
              ? performance.now() - clicked
              : Number.POSITIVE_INFINITY;
          });
          button.click();
        }),
    );
    // The first round fetches the staff's chunk; only later ones count for the staff.
    clickToFrame.push(timing.painted);
    if (round > 0) clickToStaff.push(timing.staff);
    else firstStaff = timing.staff;
  }
  const paint = median(clickToFrame);
  console.log(`frame interval: ${frame.toFixed(1)} ms (median of 60)`);
  console.log(
    `answer click -> next frame: ${paint.toFixed(1)} ms median of ${clickToFrame.length}, ${(paint / frame).toFixed(2)}x the frame (goal <= 1)`,
  );
  console.log(
    `first answer -> staff drawn (chunk fetched while idle after the first paint): ${firstStaff.toFixed(1)} ms`,
  );
  const staffMs = median(clickToStaff);
  console.log(
    `answer click -> staff drawn (chunk loaded): ${staffMs.toFixed(1)} ms median of ${clickToStaff.length}, ${(staffMs / 100).toFixed(2)}x the 100 ms goal`,
  );
  dashboardRow(
    "answer click → next frame",
    ms(paint),
    "frame interval",
    ms(frame),
    times(paint / frame),
    `≤ 1 frame: ${met(paint <= frame)}`,
  );
  dashboardRow(
    "first answer → staff drawn (chunk fetched while idle)",
    ms(firstStaff),
  );
  dashboardRow(
    "answer click → staff drawn, chunk loaded",
    ms(staffMs),
    "goal",
    ms(100),
    times(staffMs / 100),
    `≤ 100 ms: ${met(staffMs <= 100)}`,
  );
} finally {
  await browser?.close();
  server?.process.kill("SIGKILL");
  removeDir(outDir);
  removeDir(dataDir);
}
