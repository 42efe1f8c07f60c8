// Answering by singing in the desktop window: the real launcher and server under Xvfb, WebKitGTK's
// microphone fed by a private PulseAudio whose default source is the monitor of a sink this test
// plays a sung Mi into. The microphone is allowed through the launcher's remembered choice; the page
// is driven by a script loaded before the client (desktopSingingProbe.js), which reports its steps
// through requests the server logs and the launcher relays to its output.
import { spawn, type ChildProcess } from "node:child_process";
import {
  accessSync,
  constants,
  copyFileSync,
  cpSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterEach, describe, expect, it } from "vitest";
import { webDir } from "./clientServer";
import { pitchwellServerPath } from "./pitchwellServer";
import { serverMissing, skipWithout } from "./prerequisites";
import { startSoundServer, type SoundServer } from "./soundServer";
import { writeSungWav } from "./sungWav";

const repoDir = join(webDir, "..");
const launcherPath = process.env.PITCHWELL_LAUNCHER || join(repoDir, "build", "bin", "pitchwell");

/** The launcher program, when it has not been built. */
function launcherMissing(): string[] {
  try {
    accessSync(launcherPath, constants.X_OK);
    return [];
  } catch {
    return [`pitchwell (${launcherPath}: run make native)`];
  }
}

/** The launcher's output, line by line, with a bounded wait for a line that matches. */
class LauncherOutput {
  private readonly lines: string[] = [];
  private readonly waiters: Array<(line: string) => boolean> = [];

  constructor(child: ChildProcess) {
    for (const stream of [child.stdout!, child.stderr!])
      createInterface({ input: stream }).on("line", (line) => {
        this.lines.push(line);
        for (const [i, waiter] of [...this.waiters.entries()].reverse())
          if (waiter(line)) this.waiters.splice(i, 1);
      });
  }

  text(): string {
    return this.lines.join("\n");
  }

  /** The first line that matches `pattern` or `failure`; a failure's match, or the time running out, throws. */
  waitFor(pattern: RegExp, failure: RegExp, timeoutMs: number, what: string): Promise<RegExpExecArray> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`${what}: not within ${timeoutMs / 1000} s; the launcher said:\n${this.text()}`));
      }, timeoutMs);
      const check = (line: string) => {
        const failed = failure.exec(line);
        if (failed) {
          clearTimeout(timer);
          reject(new Error(`${what}: ${decodeURIComponent(failed[1] ?? line)}\n${this.text()}`));
          return true;
        }
        const m = pattern.exec(line);
        if (m) {
          clearTimeout(timer);
          resolve(m);
        }
        return m !== null;
      };
      if (!this.lines.some(check)) this.waiters.push(check);
    });
  }
}

let cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

describe.skipIf(skipWithout([...launcherMissing(), ...serverMissing()]))(
  "answering by singing in the desktop window",
  () => {
    it("hears a sung Mi through the sound server, takes it as the answer to a Mi question and records it", async () => {
      const work = mkdtempSync(join(tmpdir(), "pitchwell-desktop-sung-"));
      cleanups.push(() => rmSync(work, { recursive: true, force: true }));
      const sound: SoundServer = await startSoundServer();
      cleanups.push(() => sound.stop());

      const wav = writeSungWav(join(work, "sung-mi.wav"), 64);

      // An installation whose client loads the probe first.
      const prefix = join(work, "install");
      mkdirSync(join(prefix, "bin"), { recursive: true });
      copyFileSync(launcherPath, join(prefix, "bin", "pitchwell"));
      copyFileSync(pitchwellServerPath(), join(prefix, "bin", "pitchwell-server"));
      const dist = join(prefix, "share", "pitchwell", "dist");
      cpSync(join(repoDir, "resources", "dist"), dist, { recursive: true });
      copyFileSync(join(webDir, "e2e", "desktopSingingProbe.js"), join(dist, "desktopSingingProbe.js"));
      const index = join(dist, "index.html");
      writeFileSync(
        index,
        readFileSync(index, "utf8").replace(
          "<head>",
          '<head><script src="/desktopSingingProbe.js"></script>',
        ),
      );

      const xdg = join(work, "xdg");
      const dataHome = join(xdg, "data");
      mkdirSync(join(dataHome, "com.quillmark.pitchwell"), { recursive: true });
      writeFileSync(join(dataHome, "com.quillmark.pitchwell", "microphone-choice"), "allow\n");
      const env: NodeJS.ProcessEnv = {
        ...process.env,
        ...sound.env,
        XDG_DATA_HOME: dataHome,
        XDG_CACHE_HOME: join(xdg, "cache"),
        XDG_CONFIG_HOME: join(xdg, "config"),
        XDG_STATE_HOME: join(xdg, "state"),
      };
      delete env.PITCHWELL_TEST_MOCK_CAPTURE;
      const launcher = spawn(
        join(repoDir, "tests", "launcher", "with_display.sh"),
        [join(prefix, "bin", "pitchwell")],
        {
          env,
          detached: true,
          stdio: ["ignore", "pipe", "pipe"],
        },
      );
      const ended = new Promise((resolve) => launcher.once("exit", resolve));
      cleanups.push(async () => {
        try {
          process.kill(-launcher.pid!, "SIGKILL");
        } catch {
          // Everything has ended already.
        }
        await ended;
      });
      const output = new LauncherOutput(launcher);
      const failed = /GET \/sung\/failed\/(\S+) /;

      await output.waitFor(
        /GET \/sung\/listening /,
        failed,
        90_000,
        "the page did not start listening after the question",
      );
      await sound.play(wav);
      const [, verdict] = await output.waitFor(
        /GET \/sung\/answered\/(\w+) /,
        failed,
        30_000,
        "the sung Mi gave no answer",
      );
      expect(verdict).toBe("right");
      const [, recorded] = await output.waitFor(
        /GET \/sung\/recorded\/(\S*) /,
        failed,
        30_000,
        "the answer's record was not read",
      );
      expect(decodeURIComponent(recorded)).toBe("Mi:true:1");
    }, 180_000);
  },
);
