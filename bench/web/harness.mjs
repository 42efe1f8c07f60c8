// What the client benchmarks share: a production build of the client, the real pitchwell-server
// serving it, Debian's chromium, the medians and the dashboard rows.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const webDir = join(repo, "web");
const requireWeb = createRequire(join(webDir, "package.json"));
const { chromium } = requireWeb("playwright-core");

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const ms = (value) => `${value.toFixed(1)} ms`;
export const times = (ratio) => `${ratio.toFixed(2)}×`;
export const met = (holds) => (holds ? "met" : "missed");

/**
 * Rows of the benchmark dashboard (scripts/bench collects them into bench/README.md's table):
 * "dashboard", then benchmark, measure, figure, floor or peer, its figure, ratio, goal, tab-separated.
 */
export const dashboardRowsOf =
  (benchmark) =>
  (measure, figure, peer = "", peerFigure = "", ratio = "", goal = "") =>
    console.log(
      [
        "dashboard",
        benchmark,
        measure,
        figure,
        peer,
        peerFigure,
        ratio,
        goal,
      ].join("\t"),
    );

export const dashboardRow = dashboardRowsOf("web");

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** A temporary directory removed by `cleanup`. */
export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/** The client built for production into `outDir`, as `make web` builds it. */
export async function buildClient(outDir) {
  const { build } = await import(requireWeb.resolve("vite"));
  await build({
    root: webDir,
    configFile: join(webDir, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
}

/** The real pitchwell-server on a free port serving `distDir`; kill it with `.process.kill()`. */
export async function startServer(distDir, dataDir) {
  const port = await freePort();
  const binary = join(
    process.env.BUILD_DIR ?? join(repo, "build"),
    "bin",
    "pitchwell-server",
  );
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      HOST: "127.0.0.1",
      PORT: String(port),
      DATA_DIR: dataDir,
      DIST_DIR: distDir,
    },
    stdio: "ignore",
  });
  return { process: child, url: `http://127.0.0.1:${port}/` };
}

export function launchChromium(extraArgs = []) {
  const sandbox = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      ...sandbox,
      ...extraArgs,
    ],
  });
}

/** Opens `url` once the server answers (it may still be starting). */
export async function openWhenServed(page, url) {
  for (let i = 0; ; i++) {
    try {
      await page.goto(url);
      return;
    } catch (error) {
      if (i > 100) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
