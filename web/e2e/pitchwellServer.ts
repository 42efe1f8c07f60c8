// Starts the real pitchwell-server for end-to-end tests of the screens, the way the launcher does:
// loopback only, a free port, its own data directory, the built client as DIST_DIR.
//
//   describe.skipIf(skipWithout(serverMissing()))(…)   // prerequisites.ts: the native build is there
//   const server = await startPitchwellServer();        // resolves once it accepts connections
//   await page.goto(server.url("/"));
//   ...
//   await server.stop();                                // SIGKILL, then the data directory is removed
//
// The program is $PITCHWELL_SERVER, else <repo>/build/bin/pitchwell-server. DIST_DIR is
// <repo>/resources/dist (made by `npm run build` in web/) unless `distDir` is given. DATA_DIR is a new
// temporary directory, removed by stop(), unless `dataDir` is given: pass the same one to a second
// server to see what the first one made durable before it was killed. SESSION_SECRET is random per
// server. Whatever the server printed is kept in `output()` for failure messages.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "./freePort";
import { webDir } from "./clientServer";

const repoDir = join(webDir, "..");

export function pitchwellServerPath(): string {
  return process.env.PITCHWELL_SERVER || join(repoDir, "build", "bin", "pitchwell-server");
}

export function pitchwellServerBuilt(): boolean {
  try {
    accessSync(pitchwellServerPath(), constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export interface PitchwellServerOptions {
  distDir?: string;
  dataDir?: string;
}

export interface PitchwellServer {
  readonly port: number;
  readonly origin: string;
  readonly dataDir: string;
  url(path: string): string;
  output(): string;
  stop(): Promise<void>;
}

const readinessTimeoutMs = 20_000;
const readinessIntervalMs = 150;

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

export async function startPitchwellServer(options: PitchwellServerOptions = {}): Promise<PitchwellServer> {
  const port = await freePort();
  const ownDataDir = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "pitchwell-data-"));
  const child = spawn(pitchwellServerPath(), [], {
    env: {
      ...process.env,
      HOST: "127.0.0.1",
      PORT: String(port),
      DATA_DIR: dataDir,
      DIST_DIR: options.distDir ?? join(repoDir, "resources", "dist"),
      SESSION_SECRET: randomBytes(32).toString("hex"),
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  let running = true;
  child.once("exit", () => (running = false));
  child.once("error", (error) => {
    running = false;
    output += `${error.message}\n`;
  });

  const stop = async () => {
    if (running) {
      child.kill("SIGKILL");
      await exited;
    }
    if (ownDataDir) rmSync(dataDir, { recursive: true, force: true });
  };

  const deadline = Date.now() + readinessTimeoutMs;
  while (!(await accepts(port))) {
    if (!running || Date.now() > deadline) {
      await stop();
      const reason = running ? "did not accept connections in time" : "exited before accepting connections";
      throw new Error(`pitchwell-server ${reason}:\n${output}`);
    }
    await new Promise((resolve) => setTimeout(resolve, readinessIntervalMs));
  }

  const origin = `http://127.0.0.1:${port}`;
  return { port, origin, dataDir, url: (path) => origin + path, output: () => output, stop };
}
