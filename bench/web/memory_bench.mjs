// Memory over a long practice in Chromium: 1 000 answers through the keyboard and the Continue
// button of a production build served by the real pitchwell-server, and every 100 answers, once the
// sounds have ended, the JS heap after a full garbage collection (DevTools protocol) and the
// renderer's resident memory. Goal: after the first 100 answers, the heap within ± 0.5 MiB (a spread
// of at most 1 MiB). The engine's compiled code, which grows as it optimises the page's hot functions,
// is also shown apart, read from a heap snapshot, and so are the page's event listeners and DOM nodes
// (a growth of either is something the page keeps).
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
  await cdp.send("Performance.enable");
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
    const { code } = await snapshotSizes();
    const rss = renderers.reduce((sum, pid) => sum + rssBytes(pid), 0);
    const { metrics } = await cdp.send("Performance.getMetrics");
    const counter = (name) => metrics.find((m) => m.name === name)?.value;
    samples.push({ count, heap: usedSize, objects: usedSize - code, rss });
    console.log(
      `${String(count).padStart(5)} answers: JS heap after GC ${mib(usedSize).toFixed(2)} MiB ` +
        `(compiled code ${mib(code).toFixed(2)}, the rest ${mib(usedSize - code).toFixed(2)}), ` +
        `renderer RSS ${mib(rss).toFixed(1)} MiB, ` +
        `${counter("JSEventListeners")} listeners, ${counter("Nodes")} nodes`,
    );
  };
  // The engine's compiled code, from a heap snapshot: it grows as functions are optimised, whatever
  // the page keeps, so it is shown apart from the rest of the heap.
  const snapshotSizes = async () => {
    const chunks = [];
    const take = ({ chunk }) => chunks.push(chunk);
    cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
    cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
    const { snapshot, nodes } = JSON.parse(chunks.join(""));
    const fields = snapshot.meta.node_fields;
    const type = fields.indexOf("type");
    const size = fields.indexOf("self_size");
    const codeType = snapshot.meta.node_types[0].indexOf("code");
    let code = 0;
    for (let i = 0; i < nodes.length; i += fields.length) {
      if (nodes[i + type] === codeType) code += nodes[i + size];
    }
    return { code };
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
  const objectsSpread = mib(spread("objects"));
  const rssSpread = mib(spread("rss"));
  console.log(
    `from ${every} to ${answers} answers: JS heap spread ${heapSpread.toFixed(2)} MiB (goal ≤ 1), without compiled code ${objectsSpread.toFixed(2)} MiB, renderer RSS spread ${rssSpread.toFixed(1)} MiB`,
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
    `Chromium JS heap after GC without compiled code, ${every} → ${answers} answers`,
    `${mib(at(answers).objects).toFixed(2)} MiB`,
    `at ${every} answers`,
    `${mib(at(every).objects).toFixed(2)} MiB`,
    `${(at(answers).objects / at(every).objects).toFixed(2)}×`,
    `within ± 0.5 MiB: ${met(objectsSpread <= 1)} (spread ${objectsSpread.toFixed(2)} MiB)`,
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
