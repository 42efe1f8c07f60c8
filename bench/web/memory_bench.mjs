// Memory over a long practice in Chromium: 1 000 answers through the keyboard and the Continue
// button of a production build served by the real pitchwell-server, and every 100 answers, once the
// sounds have ended, the JS heap after a full garbage collection (DevTools protocol) and the
// renderer's resident memory. Goal: after the first 100 answers, the heap within ± 0.5 MiB.
// Arguments: none. BUILD_DIR (default build) holds pitchwell-server; ANSWERS (default 1000), EVERY
// (default 100).
import { readFileSync } from "node:fs";
import {
  buildClient,
  dashboardRow,
  launchChromium,
  met,
  openWhenServed,
  removeDir,
  startServer,
  tempDir,
} from "./harness.mjs";

const answers = Number(process.env.ANSWERS ?? 1000);
const every = Number(process.env.EVERY ?? 100);
const mib = (bytes) => bytes / 2 ** 20;
const rssBytes = (pid) =>
  Number(
    /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1],
  ) * 1024;
/** Every chord, note and scale of the last answer has ended by then. */
const quietMs = 4000;

const outDir = tempDir("pitchwell-bench-memory-");
const dataDir = tempDir("pitchwell-bench-data-");
let server;
let browser;
try {
  await buildClient(outDir);
  server = await startServer(outDir, dataDir);
  browser = await launchChromium();
  const page = await browser.newPage({
    viewport: { width: 1200, height: 860 },
  });
  const cdp = await page.context().newCDPSession(page);
  await openWhenServed(page, server.url);
  await page.locator(".note-button").first().waitFor();
  const { processInfo } = await (
    await browser.newBrowserCDPSession()
  ).send("SystemInfo.getProcessInfo");
  const renderers = processInfo
    .filter((p) => p.type === "renderer")
    .map((p) => p.id);

  const samples = [];
  const sample = async (count) => {
    await page.waitForTimeout(quietMs);
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const rss = renderers.reduce((sum, pid) => sum + rssBytes(pid), 0);
    samples.push({ count, heap: usedSize, rss });
    console.log(
      `${String(count).padStart(5)} answers: JS heap after GC ${mib(usedSize).toFixed(2)} MiB, renderer RSS ${mib(rss).toFixed(1)} MiB`,
    );
  };

  await page.getByRole("button", { name: "Start", exact: true }).click();
  await sample(0);
  const continueButton = page.getByRole("button", {
    name: "Continue",
    exact: true,
  });
  for (let n = 1; n <= answers; n++) {
    await page.locator(".note-button-active:not([disabled])").first().waitFor();
    // Do: the right answer or, with the scale played on error, a failed question; both close it.
    await page.keyboard.press("c");
    await continueButton.click();
    if (n % every === 0) await sample(n);
  }

  const settled = samples.filter((s) => s.count >= every);
  const spread = (key) =>
    Math.max(...settled.map((s) => s[key])) -
    Math.min(...settled.map((s) => s[key]));
  const heapSpread = mib(spread("heap"));
  const rssSpread = mib(spread("rss"));
  console.log(
    `from ${every} to ${answers} answers: JS heap spread ${heapSpread.toFixed(2)} MiB (goal ≤ 1), renderer RSS spread ${rssSpread.toFixed(1)} MiB`,
  );
  const at = (count) => samples.find((s) => s.count === count);
  dashboardRow(
    `Chromium JS heap after GC, ${every} → ${answers} answers`,
    `${mib(at(answers).heap).toFixed(2)} MiB`,
    `at ${every} answers`,
    `${mib(at(every).heap).toFixed(2)} MiB`,
    `${(at(answers).heap / at(every).heap).toFixed(2)}×`,
    `within ± 0.5 MiB: ${met(heapSpread <= 1)} (spread ${heapSpread.toFixed(2)} MiB)`,
  );
  dashboardRow(
    `Chromium renderer RSS, ${every} → ${answers} answers`,
    `${mib(at(answers).rss).toFixed(1)} MiB`,
    `at ${every} answers`,
    `${mib(at(every).rss).toFixed(1)} MiB`,
    `${(at(answers).rss / at(every).rss).toFixed(2)}×`,
    `spread ${rssSpread.toFixed(1)} MiB`,
  );
} finally {
  await browser?.close();
  server?.process.kill("SIGKILL");
  removeDir(outDir);
  removeDir(dataDir);
}
