// The client's size and responsiveness, measured on a production build in Debian's chromium against the
// real pitchwell-server:
//   - the main script (the staff renderer's chunk excluded), the style sheet and the staff chunk, brotli
//     at quality 11, against the 60 KB budget of the main script;
//   - an answer click to the next painted frame, beside the frame interval measured in the same page;
//   - an answer click to the staff's noteheads in the page: the first one (the chunk fetched while the
//     page was idle), and the later ones with the chunk loaded;
//   - singing answers: the detector's cost per 2048-sample frame (the worklet's code, bundled by vite
//     and run here in node's V8) against the 21.3 ms between frames at 48 kHz; the time from the start
//     of steady singing to the verdict, on synthesized voices; and the answer click to the next frame
//     while the microphone listens (Chromium's fake device fed a WAV), beside the click without it.
// Arguments: none. BUILD_DIR (default build) holds pitchwell-server; ROUNDS (default 15) answers.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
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
  webDir,
} from "./harness.mjs";

const rounds = Number(process.env.ROUNDS ?? 15);
const budget = 60 * 1024;

const brotli = (file) =>
  brotliCompressSync(readFileSync(file), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  }).length;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function fakeMicrophone({ sungNote, wavFile }) {
  const path = join(singingDir, "sung.wav");
  const samples = sungNote({
    midi: 66,
    sampleRate,
    seconds: 4,
    vibratoCents: 30,
    snrDb: 20,
  });
  writeFileSync(path, wavFile(samples, sampleRate));
  return path;
}

/**
 * Answer clicks timed to the frame after them, each question answered with its first active button:
 * `listening` waits, before each click, for the meter to say that the microphone listens.
 */
async function clickToNextFrame(page, listening) {
  await page.getByRole("button", { name: "Start", exact: true }).click();
  const timings = [];
  for (let round = 0; round < rounds; round++) {
    if (round > 0)
      await page.getByRole("button", { name: "Continue", exact: true }).click();
    await page.locator(".note-button-active:not([disabled])").first().waitFor();
    if (listening) await page.getByText("Listening — sing the note.").waitFor();
    timings.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const clicked = performance.now();
            requestAnimationFrame(() => {
              const answered = [...document.querySelectorAll("button")].some(
                (b) => b.textContent === "Continue",
              );
              resolve(
                answered
                  ? performance.now() - clicked
                  : Number.POSITIVE_INFINITY,
              );
            });
            document.querySelector(".note-button-active").click();
          }),
      ),
    );
  }
  return median(timings);
}

const outDir = tempDir("pitchwell-bench-web-");
const dataDir = tempDir("pitchwell-bench-data-");
const singingDir = tempDir("pitchwell-bench-singing-");
const sampleRate = 48000;
const hopMs = (1024 / sampleRate) * 1000;

/** The worklet's analyser, the judge's road and the test voices, bundled as the client bundles them. */
async function loadSinging() {
  const entries = {
    frameAnalyser: "singing/frameAnalyser.ts",
    listen: "singing/testing/listen.ts",
    syntheticVoice: "singing/testing/syntheticVoice.ts",
    wav: "singing/testing/wav.ts",
    sungDegree: "singing/sungDegree.ts",
    curriculum: "music/curriculum.ts",
  };
  const { build } = await import(
    createRequire(join(webDir, "package.json")).resolve("vite")
  );
  await build({
    root: webDir,
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: singingDir,
      emptyOutDir: true,
      minify: true,
      lib: {
        entry: Object.fromEntries(
          Object.entries(entries).map(([k, v]) => [k, join(webDir, v)]),
        ),
        formats: ["es"],
      },
    },
  });
  const load = (name) =>
    import(pathToFileURL(join(singingDir, `${name}.js`)).href);
  const modules = await Promise.all(Object.keys(entries).map(load));
  return Object.assign({}, ...modules);
}

function detectorCost({ FrameAnalyser, frameLength, sungNote }) {
  const frames = [];
  for (const midi of [40, 52, 64, 76, 84]) {
    const samples = sungNote({
      midi,
      sampleRate,
      seconds: 1,
      vibratoCents: 50,
      snrDb: 20,
    });
    for (let at = 0; at + frameLength <= samples.length; at += 1024) {
      frames.push(samples.slice(at, at + frameLength));
    }
  }
  const analyser = new FrameAnalyser(sampleRate);
  for (const frame of frames) analyser.analyse(frame); // warm-up
  const perFrame = [];
  for (let pass = 0; pass < 9; pass++) {
    const started = performance.now();
    for (const frame of frames) analyser.analyse(frame);
    perFrame.push((performance.now() - started) / frames.length);
  }
  return median(perFrame);
}

/** From the end of the onset's glide (steady singing from then on) to the frame that gives the verdict. */
function verdictLatency({ listen, sungNote, answerDegrees, lessonById }) {
  const degrees = answerDegrees(lessonById(4), "major");
  const quiet = 250;
  const glide = 100;
  const latencies = [];
  for (const midi of [40, 45, 50, 55, 60, 64, 67, 72, 76, 79, 84]) {
    for (const vibratoCents of [30, 80]) {
      const samples = sungNote({
        midi,
        sampleRate,
        seconds: 1,
        quietSeconds: quiet / 1000,
        vibratoCents,
        glideCents: -200,
        glideMs: glide,
        snrDb: 20,
      });
      const { answerMs } = listen(samples, sampleRate, 48, degrees);
      if (answerMs !== null) latencies.push(answerMs - quiet - glide);
    }
  }
  return {
    median: median(latencies),
    max: Math.max(...latencies),
    count: latencies.length,
  };
}
let server;
let browser;
try {
  await buildClient(outDir);
  const singing = await loadSinging();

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
  browser = await launchChromium([
    // The microphone of the listening rounds: a voice 100 cents from every degree of lesson 1, so
    // the meter moves but no answer is taken. The other rounds never open it.
    "--use-fake-device-for-media-stream",
    `--use-file-for-fake-audio-capture=${fakeMicrophone(singing)}`,
  ]);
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

  const cost = detectorCost(singing);
  console.log(
    `detector per 2048-sample frame: ${cost.toFixed(3)} ms, ${(cost / hopMs).toFixed(3)}x the ${hopMs.toFixed(1)} ms between frames (goal <= 2 ms)`,
  );
  dashboardRow(
    "detector per 2048-sample frame (node's V8)",
    `${cost.toFixed(2)} ms`,
    "time between frames at 48 kHz",
    ms(hopMs),
    times(cost / hopMs),
    `≤ 2 ms: ${met(cost <= 2)}`,
  );
  const verdict = verdictLatency(singing);
  console.log(
    `steady singing -> verdict: ${verdict.median.toFixed(1)} ms median, ${verdict.max.toFixed(1)} ms at most, of ${verdict.count} voices (goal <= 350 ms)`,
  );
  dashboardRow(
    "steady singing → verdict, synthesized voices (max)",
    `${ms(verdict.median)} (${ms(verdict.max)})`,
    "goal",
    ms(350),
    times(verdict.max / 350),
    `≤ 350 ms: ${met(verdict.max <= 350)}`,
  );

  // The same clicks on a fresh page, once without singing and once with the microphone listening.
  const plain = await browser.newPage({
    viewport: { width: 1200, height: 860 },
  });
  await openWhenServed(plain, server.url);
  const withoutSinging = await clickToNextFrame(plain, false);
  const context = await browser.newContext({
    viewport: { width: 1200, height: 860 },
    permissions: ["microphone"],
  });
  await context.addInitScript(() =>
    localStorage.setItem(
      "ear-training-parameters",
      JSON.stringify({ answerBySinging: true }),
    ),
  );
  const sung = await context.newPage();
  await openWhenServed(sung, server.url);
  const whileListening = await clickToNextFrame(sung, true);
  console.log(
    `answer click -> next frame while listening: ${whileListening.toFixed(1)} ms, without singing ${withoutSinging.toFixed(1)} ms (medians of ${rounds})`,
  );
  dashboardRow(
    "answer click → next frame, microphone listening",
    ms(whileListening),
    "the same clicks without singing",
    ms(withoutSinging),
    times(whileListening / withoutSinging),
    `≤ 1 frame: ${met(whileListening <= frame)}`,
  );
} finally {
  await browser?.close();
  server?.process.kill("SIGKILL");
  removeDir(outDir);
  removeDir(singingDir);
  removeDir(dataDir);
}
