// A private PulseAudio sound server for a test: no system daemon, no user session, a socket in a
// directory of its own. Two null sinks: "speakers" (the default sink, where the page's own sounds go
// and are lost) and "voice", whose monitor is the default source: what is played into "voice" is what
// a page hears from its microphone.
//
//   const sound = await startSoundServer();   // fails, with the daemon's output, if it cannot start
//   spawn("program", [], { env: { ...process.env, ...sound.env } });
//   await sound.play("sung.wav");             // paplay into "voice", to its end
//   await sound.stop();                       // SIGKILL, then the directory is removed
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface SoundServer {
  /** What a client needs to find this server and no other. */
  readonly env: Record<string, string>;
  play(wavPath: string): Promise<void>;
  stop(): Promise<void>;
}

function run(program: string, args: string[], env: NodeJS.ProcessEnv): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile(program, args, { env, timeout: 30_000 }, (error, stdout, stderr) =>
      error
        ? reject(new Error(`${program} ${args.join(" ")}: ${error.message}\n${stderr}`))
        : resolve(stdout),
    ),
  );
}

export async function startSoundServer(): Promise<SoundServer> {
  const dir = mkdtempSync(join(tmpdir(), "pitchwell-pulse-"));
  const socket = join(dir, "native");
  const env = {
    PULSE_SERVER: `unix:${socket}`,
    PULSE_RUNTIME_PATH: join(dir, "runtime"),
    PULSE_STATE_PATH: join(dir, "state"),
    // Nothing of the user's client.conf or cookie.
    PULSE_CLIENTCONFIG: join(dir, "client.conf"),
  };
  writeFileSync(join(dir, "client.conf"), "autospawn = no\n");
  writeFileSync(
    join(dir, "default.pa"),
    [
      "load-module module-null-sink sink_name=speakers rate=48000",
      "load-module module-null-sink sink_name=voice rate=48000 channels=1",
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      "set-default-sink speakers",
      // A monitor is no device to GStreamer's PulseAudio device provider: a source remapped from it is.
      "load-module module-remap-source master=voice.monitor source_name=microphone channels=1",
      "set-default-source microphone",
      "",
    ].join("\n"),
  );
  const fullEnv = { ...process.env, ...env, HOME: dir };
  let output = "";
  // As root it runs in per-user mode only when told so; -n: no default.pa but ours.
  const daemon = spawn(
    "pulseaudio",
    [
      "--daemonize=no",
      "--system=false",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "-n",
      "-F",
      join(dir, "default.pa"),
      "--log-target=stderr",
    ],
    { env: fullEnv, detached: true, stdio: ["ignore", "pipe", "pipe"] },
  );
  daemon.stdout.on("data", (chunk) => (output += chunk));
  daemon.stderr.on("data", (chunk) => (output += chunk));
  let ended = false;
  const exited = new Promise<void>((resolve) => {
    daemon.once("exit", () => ((ended = true), resolve()));
    daemon.once("error", (error) => {
      output += `${error.message}\n`;
      ended = true;
      resolve();
    });
  });
  const stop = async () => {
    if (!ended) {
      try {
        process.kill(-daemon.pid!, "SIGKILL");
      } catch {
        // It has ended already.
      }
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };

  const until = Date.now() + 20_000;
  let last = "";
  for (;;) {
    try {
      const info = await run("pactl", ["info"], fullEnv);
      if (info.includes("Default Source: microphone")) break;
      last = info;
    } catch (error) {
      last = String(error);
    }
    if (ended || Date.now() > until) {
      await stop();
      throw new Error(
        `pulseaudio did not start (Debian's pulseaudio and pulseaudio-utils: scripts/install-deps --test):\n${output}\n${last}`,
      );
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return {
    env,
    play: async (wavPath) => void (await run("paplay", ["--device=voice", wavPath], fullEnv)),
    stop,
  };
}
