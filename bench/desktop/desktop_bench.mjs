// The client in the desktop window (the real launcher on an Xvfb display, run through
// tests/launcher/with_display.sh) and, beside it, in Chromium:
//   audio   click on Start → the first oscillator sounds, the client against a bare Web Audio page
//           (its context made on the click, and made when the page loads), in both engines;
//   memory  the web process's resident memory every 100 answers over 1 000 answers typed into the
//           window with xdotool (the letter of Do answers, Return presses Continue), and the same
//           keys typed into a bare practice page (bare-practice.html), the engine's own floor;
//   heap    the same practice in a window served by WebKit's remote inspector: the live JS heap
//           after a full collection, and the resident memory before and after it;
//   paint   key (answer, continue) → painted in the window as the launcher draws it, and with
//           hardware acceleration off (PITCHWELL_GPU=off).
// Arguments pick parts (default all four). BUILD_DIR (default build) holds pitchwell and
// pitchwell-server; ROUNDS (default 7) starts per page and engine; ANSWERS (1000), EVERY (100);
// SHOT_DIR, if set, receives a screenshot of the window after the last answer; SMAPS_DIR, the web
// process's mappings (/proc/PID/smaps) at every memory sample, as WINDOW-COUNT.smaps.
//
// The page of the desktop window cannot be read from outside, so the builds measured here carry
// one or two small scripts of this folder, loaded before the client, that report through requests
// the server logs and the launcher relays to its output: locate.js (where Start is) and, for the
// audio part, probe.js (the timing), for the paint part, paint.js.
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  cpSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import {
  buildClient,
  dashboardRowsOf,
  freePort,
  launchChromium,
  median,
  met,
  ms,
  openWhenServed,
  removeDir,
  repo,
  startServer,
  tempDir,
  times,
} from "../web/harness.mjs";
import { collectGarbage, connectToPage, liveJsHeap } from "./heapProbe.mjs";

const here = join(repo, "bench", "desktop");
const dashboardRow = dashboardRowsOf("desktop");
const bin = join(process.env.BUILD_DIR ?? join(repo, "build"), "bin");
const rounds = Number(process.env.ROUNDS ?? 7);
const answers = Number(process.env.ANSWERS ?? 1000);
const every = Number(process.env.EVERY ?? 100);
const parts =
  process.argv.length > 2
    ? process.argv.slice(2)
    : ["audio", "paint", "memory", "heap"];
const sleep = (millis) => new Promise((r) => setTimeout(r, millis));
/** How long the page is left after its first screen before the click: a user reads it first. */
const readMs = 1000;
/**
 * Every chord, note and scale of the last answer has ended by then, and the page has been idle long
 * enough for the engine's collector to have had its turn (the window offers no way to ask for one).
 */
const quietMs = 10000;

/**
 * From the answer to Continue: the window must have drawn the answered question and moved the focus
 * to Continue by then, or Return falls elsewhere and the next answer finds the question closed.
 */
const answerMs = Number(process.env.ANSWER_MS ?? 500);

const work = tempDir("pitchwell-bench-desktop-");

/** A client directory: the build (or the bare page) with the benchmark's scripts loaded first. */
function clientDir(name, { from, page, scripts }) {
  const dir = join(work, "clients", name);
  if (from) cpSync(from, dir, { recursive: true });
  else mkdirSync(dir, { recursive: true });
  for (const script of scripts)
    copyFileSync(join(here, script), join(dir, script));
  if (page) {
    copyFileSync(join(here, "bare.css"), join(dir, "bare.css"));
    writeFileSync(join(dir, "index.html"), page);
  } else {
    const tags = scripts.map((s) => `<script src="/${s}"></script>`).join("");
    const html = readFileSync(join(dir, "index.html"), "utf8");
    writeFileSync(
      join(dir, "index.html"),
      html.replace("<head>", `<head>${tags}`),
    );
  }
  return dir;
}

/**
 * An installation of the launcher whose client is `dist`: the programs beside a share/pitchwell,
 * which the launcher takes as its resources.
 */
function installation(name, dist) {
  const prefix = join(work, "installs", name);
  mkdirSync(join(prefix, "bin"), { recursive: true });
  for (const program of ["pitchwell", "pitchwell-server"]) {
    copyFileSync(join(bin, program), join(prefix, "bin", program));
    execFileSync("chmod", ["+x", join(prefix, "bin", program)]);
  }
  mkdirSync(join(prefix, "share", "pitchwell"), { recursive: true });
  cpSync(dist, join(prefix, "share", "pitchwell", "dist"), { recursive: true });
  return prefix;
}

/**
 * One start of the launcher, its output read line by line. Each installation keeps its own data
 * (the web view's among it): the port may be the same at every start, and the client's offline
 * cache would then answer for another page.
 */
class Launcher {
  constructor(prefix, env = {}) {
    const home = join(prefix, "home");
    this.child = spawn(join(prefix, "bin", "pitchwell"), [], {
      env: {
        ...process.env,
        ...env,
        XDG_DATA_HOME: join(home, "data"),
        XDG_STATE_HOME: join(home, "state"),
      },
      stdio: ["ignore", "pipe", "ignore"],
    });
    this.lines = [];
    this.waiters = [];
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => !w(line));
    });
  }

  /** The first line (already read or still to come) that matches, as its match. */
  waitFor(pattern, timeoutMs = 60000) {
    for (const line of this.lines) {
      const m = pattern.exec(line);
      if (m) return Promise.resolve(m);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no ${pattern} from the launcher`)),
        timeoutMs,
      );
      this.waiters.push((line) => {
        const m = pattern.exec(line);
        if (m) {
          clearTimeout(timer);
          resolve(m);
        }
        return m;
      });
    });
  }

  /** Its web process: the child of the launcher that runs the page. */
  webProcess() {
    const pid = readdirSync("/proc").find((entry) => {
      if (!/^\d+$/.test(entry)) return false;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        const ppid = Number(
          stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1],
        );
        return ppid === this.child.pid && stat.includes("(WebKitWebProces");
      } catch {
        return false;
      }
    });
    if (!pid) throw new Error("the launcher's web process was not found");
    return Number(pid);
  }

  async stop() {
    const ended = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    await ended;
  }
}

const xdotool = (...args) =>
  execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const mainWindow = () =>
  xdotool("search", "--onlyvisible", "--name", "^Pitchwell$").split("\n")[0];
const rssBytes = (pid) =>
  Number(
    /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1],
  ) * 1024;
const mb = (bytes) => bytes / 1e6;
const mib = (bytes) => bytes / 2 ** 20;

/** Starts the window on `prefix` and clicks its Start button once the page has been read. */
async function startAndClick(prefix, env) {
  const launcher = new Launcher(prefix, env);
  const [, x, y] = await launcher.waitFor(/GET \/bench-locate\/(\d+)\/(\d+)/);
  await sleep(readMs);
  const window = mainWindow();
  xdotool("windowactivate", "--sync", window);
  xdotool("mousemove", "--window", window, x, y, "click", "1");
  return launcher;
}

const probeLine = /GET \/bench-probe\/([\d.]+)\/([\d.]+)\/([\d.]+)\/(\S+) /;

async function webkitAudioRound(prefix) {
  const launcher = await startAndClick(prefix);
  try {
    const [, toStart, toSound, floor, state] = await launcher.waitFor(
      probeLine,
      10000,
    );
    return {
      toStart: Number(toStart),
      toSound: Number(toSound),
      floor: Number(floor),
      state,
    };
  } finally {
    await launcher.stop();
  }
}

async function chromiumAudioRound(browser, url) {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 860 },
  });
  try {
    const page = await context.newPage();
    await openWhenServed(page, url);
    const start = page.getByRole("button", { name: "Start", exact: true });
    await start.waitFor();
    await page.waitForTimeout(readMs);
    const box = await start.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(() => window.audioProbe !== undefined, null, {
      timeout: 10000,
    });
    return await page.evaluate(() => window.audioProbe);
  } finally {
    await context.close();
  }
}

function summary(engine, page, runs) {
  const result = {
    toStart: median(runs.map((r) => r.toStart)),
    toSound: median(runs.map((r) => r.toSound)),
    floor: median(runs.map((r) => r.floor)),
    states: [...new Set(runs.map((r) => r.stateAtClick ?? r.state))].join(", "),
  };
  console.log(
    `${engine}, ${page}: click → start() ${ms(result.toStart)}, click → sound ${ms(result.toSound)} ` +
      `(medians of ${runs.length}; floor ${ms(result.floor)}; context at the click: ${result.states})`,
  );
  return result;
}

async function audio(build) {
  const bare = readFileSync(join(here, "bare.html"), "utf8");
  const pages = {
    client: clientDir("audio-client", {
      from: build,
      scripts: ["locate.js", "probe.js"],
    }),
    "bare page, context made on the click": clientDir("bare-click", {
      page: bare,
      scripts: ["locate.js", "probe.js"],
    }),
    "bare page, context made at load": clientDir("bare-load", {
      page: bare.replace("<html>", '<html data-context="load">'),
      scripts: ["locate.js", "probe.js"],
    }),
  };
  const results = { WebKitGTK: {}, Chromium: {} };
  const installs = Object.fromEntries(
    Object.entries(pages).map(([name, dist], i) => [
      name,
      installation(`audio-${i}`, dist),
    ]),
  );
  // Rounds take the pages in turn, so that a load on the machine falls on all of them alike.
  const webkitRuns = Object.fromEntries(
    Object.keys(pages).map((name) => [name, []]),
  );
  for (let round = 0; round < rounds; round++) {
    for (const name of Object.keys(pages))
      webkitRuns[name].push(await webkitAudioRound(installs[name]));
  }
  const browser = await launchChromium();
  const chromiumRuns = Object.fromEntries(
    Object.keys(pages).map((name) => [name, []]),
  );
  const servers = [];
  try {
    const urls = {};
    for (const [name, dist] of Object.entries(pages)) {
      // Under the work directory, which goes at the end.
      const data = join(work, `server-data-${servers.length}`);
      mkdirSync(data);
      const server = await startServer(dist, data);
      servers.push(server);
      urls[name] = server.url;
    }
    for (let round = 0; round < rounds; round++) {
      for (const name of Object.keys(pages))
        chromiumRuns[name].push(await chromiumAudioRound(browser, urls[name]));
    }
  } finally {
    await browser.close();
    for (const server of servers) server.process.kill("SIGKILL");
  }
  for (const name of Object.keys(pages)) {
    results.WebKitGTK[name] = summary(
      "WebKitGTK window",
      name,
      webkitRuns[name],
    );
    results.Chromium[name] = summary("Chromium", name, chromiumRuns[name]);
  }
  for (const [engine, goal] of [
    ["WebKitGTK", (r) => `≤ 10 ms: ${met(r.toSound <= 10)}`],
    ["Chromium", () => ""],
  ]) {
    const r = results[engine];
    const client = r.client;
    for (const peer of [
      "bare page, context made on the click",
      "bare page, context made at load",
    ]) {
      dashboardRow(
        `${engine}${engine === "WebKitGTK" ? " window" : ""}: click on Start → first oscillator sounds`,
        ms(client.toSound),
        `${peer}`,
        ms(r[peer].toSound),
        times(client.toSound / r[peer].toSound),
        peer.endsWith("click") ? goal(client) : `floor ${ms(client.floor)}`,
      );
    }
  }
}

/** The client as built, with the script that tells where Start is. */
const practiceClient = (name, build) =>
  clientDir(name, { from: build, scripts: ["locate.js"] });

/**
 * One window on `client`; Start clicked, then `answers` answers typed. After Start and every `every`
 * answers, once the window has been quiet for a while, `sample(count, pid)` measures the web process.
 */
async function practise(name, client, env, sample) {
  const prefix = installation(name, client);
  const launcher = await startAndClick(prefix, env);
  try {
    const pid = launcher.webProcess();
    const samples = [];
    const quietSample = async (count) => {
      await sleep(quietMs);
      samples.push({ count, ...(await sample(count, pid)) });
    };
    await quietSample(0);
    for (let n = 1; n <= answers; n++) {
      // Do answers the question, or fails it and plays the scale; either way Continue then has the focus.
      xdotool("key", "c");
      await sleep(answerMs);
      xdotool("key", "Return");
      await sleep(150);
      if (n % every === 0) await quietSample(n);
    }
    // The window at the end, whose counters show how many answers it took (SHOT_DIR keeps it).
    if (process.env.SHOT_DIR) {
      execFileSync("import", [
        "-window",
        "root",
        join(process.env.SHOT_DIR, `${name}-end.png`),
      ]);
    }
    return samples;
  } finally {
    await launcher.stop();
  }
}

/** The figures of `key` from `every` answers on, once the first hundred have settled. */
const settledOf = (samples, key) =>
  samples.filter((s) => s.count >= every).map((s) => s[key]);
const spreadOf = (values) => Math.max(...values) - Math.min(...values);

/** From `every` answers on: the last figure, the first, and the spread between them all. */
function settledRow(samples, key, unit, scale, measure, within) {
  const settled = settledOf(samples, key);
  const spread = scale(spreadOf(settled));
  const first = settled[0];
  const last = settled.at(-1);
  const digits = unit === "MiB" ? 2 : 1;
  console.log(
    `from ${every} to ${answers} answers: ${measure} spread ${spread.toFixed(digits)} ${unit} (goal ≤ ${2 * within})`,
  );
  dashboardRow(
    `WebKitGTK window: ${measure}, ${every} → ${answers} answers`,
    `${scale(last).toFixed(digits)} ${unit}`,
    `at ${every} answers`,
    `${scale(first).toFixed(digits)} ${unit}`,
    times(last / first),
    `within ± ${within} ${unit}: ${met(spread <= 2 * within)} (spread ${spread.toFixed(digits)} ${unit})`,
  );
}

const paintLine = /GET \/bench-paint\/(answer|continue)\/([\d.]+) /;
/** Key presses timed per window: enough for a steady median, few enough to stay a minute. */
const paintKeys = 10;

/** One window: Start, then `paintKeys` answers and continues, each given time to sound and settle. */
async function paintRound(name, build, env) {
  const prefix = installation(
    name,
    clientDir(name, { from: build, scripts: ["locate.js", "paint.js"] }),
  );
  const launcher = await startAndClick(prefix, env);
  const timings = { answer: [], continue: [] };
  try {
    await sleep(4000);
    for (let n = 0; n < paintKeys; n++) {
      for (const [key, kind, wait] of [
        ["c", "answer", 2500],
        ["Return", "continue", 3500],
      ]) {
        const before = launcher.lines.length;
        xdotool("key", key);
        await sleep(wait);
        const line = launcher.lines
          .slice(before)
          .find((l) => paintLine.test(l));
        const [, got, ms] = paintLine.exec(line ?? "") ?? [];
        if (got !== kind)
          throw new Error(`no paint time for ${kind} in ${name}`);
        timings[kind].push(Number(ms));
      }
    }
    return timings;
  } finally {
    await launcher.stop();
  }
}

/** Key → painted in the window as launched, against the same window with acceleration off. */
async function paint(build) {
  const drawn = await paintRound("paint", build, {});
  const off = await paintRound("paint-off", build, { PITCHWELL_GPU: "off" });
  for (const kind of ["answer", "continue"]) {
    const ours = median(drawn[kind]);
    const peer = median(off[kind]);
    console.log(
      `${kind} key → painted: ${ms(ours)} (${drawn[kind].map(ms).join(", ")}); acceleration off ${ms(peer)}`,
    );
    dashboardRow(
      `WebKitGTK window: ${kind} key → painted`,
      ms(ours),
      "the same window, hardware acceleration off",
      ms(peer),
      times(ours / peer),
      "—",
    );
  }
}

/** The web process's resident memory, as it is: the window offers no way to ask for a collection. */
async function residentMemory(name, client) {
  return practise(name, client, {}, async (count, pid) => {
    const rss = rssBytes(pid);
    if (process.env.SMAPS_DIR) {
      writeFileSync(
        join(process.env.SMAPS_DIR, `${name}-${count}.smaps`),
        readFileSync(`/proc/${pid}/smaps`),
      );
    }
    console.log(
      `${name}: ${String(count).padStart(5)} answers: web process RSS ${mb(rss).toFixed(1)} MB`,
    );
    return { rss };
  });
}

/**
 * The client's practice, then the same keys on the bare practice page: a tone and a line of text a
 * key, what the engine's resident memory does when a page does next to nothing.
 */
async function memory(build) {
  const ours = await residentMemory(
    "practice",
    practiceClient("practice", build),
  );
  settledRow(ours, "rss", "MB", mb, "web process RSS", 3);
  const bare = await residentMemory(
    "bare-practice",
    clientDir("bare-practice", {
      page: readFileSync(join(here, "bare-practice.html"), "utf8"),
      scripts: ["locate.js"],
    }),
  );
  const [spread, floor] = [ours, bare].map((s) =>
    mb(spreadOf(settledOf(s, "rss"))),
  );
  console.log(
    `from ${every} to ${answers} answers: bare practice page RSS spread ${floor.toFixed(1)} MB`,
  );
  dashboardRow(
    `WebKitGTK window: web process RSS spread, ${every} → ${answers} answers`,
    `${spread.toFixed(1)} MB`,
    "bare practice page, the same keys",
    `${floor.toFixed(1)} MB`,
    times(spread / floor),
    "—",
  );
}

/** Time for the memory a collection freed to leave the resident set. */
const afterGcMs = 3000;

/**
 * The same practice in a window whose page WebKit's remote inspector serves: at each sample the
 * resident memory, then a full collection through the inspector, the resident memory again and the
 * live JavaScript heap. Apart from the plain run, as the inspector has memory of its own.
 */
async function heap(build) {
  const inspector = `127.0.0.1:${await freePort()}`;
  let page;
  const samples = await practise(
    "inspected",
    practiceClient("inspected", build),
    { WEBKIT_INSPECTOR_HTTP_SERVER: inspector },
    async (count, pid) => {
      page ??= await connectToPage(inspector);
      const rss = rssBytes(pid);
      await collectGarbage(page);
      await sleep(afterGcMs);
      const rssAfterGc = rssBytes(pid);
      const js = await liveJsHeap(page);
      console.log(
        `${String(count).padStart(5)} answers: web process RSS ${mb(rss).toFixed(1)} MB, after a full collection ${mb(rssAfterGc).toFixed(1)} MB; live JS heap ${mib(js).toFixed(2)} MiB`,
      );
      return { rss, rssAfterGc, js };
    },
  );
  page?.close();
  settledRow(samples, "js", "MiB", mib, "JS heap after GC (inspector)", 0.5);
  settledRow(
    samples,
    "rssAfterGc",
    "MB",
    mb,
    "web process RSS after GC (inspector)",
    3,
  );
}

try {
  const build = join(work, "build");
  await buildClient(build);
  if (parts.includes("audio")) await audio(build);
  if (parts.includes("paint")) await paint(build);
  if (parts.includes("memory")) await memory(build);
  if (parts.includes("heap")) await heap(build);
} finally {
  removeDir(work);
}
