// The real WebKitGTK engine driven through WebKitWebDriver with plain W3C WebDriver requests:
// MiniBrowser in automation mode on a display of its own (it has no headless mode).
//
//   describe.skipIf(skipWithout(webkitMissing()))(…) // WebKitWebDriver, MiniBrowser or Xvfb missing
//   const browser = await startWebKit();            // Xvfb, driver and one session
//   await browser.goto(server.url("/"));
//   await browser.click(await browser.findButton("Start"));
//   await browser.waitFor("return document.querySelector('.note-button') !== null");
//   await browser.close();                          // session deleted, every process stopped
//
// The driver allows one session at a time, so each startWebKit() brings its own display and driver.
// Whatever happens, close() (and, as a last resort, the exit of the test process) stops them all.
import { spawn, type ChildProcess } from "node:child_process";
import { accessSync, constants, writeFileSync } from "node:fs";
import { delimiter, join } from "node:path";
import { freePort } from "./freePort";

const miniBrowserPath = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

function isExecutable(path: string): boolean {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function onPath(program: string): string | undefined {
  return (process.env.PATH ?? "")
    .split(delimiter)
    .filter(Boolean)
    .map((dir) => join(dir, program))
    .find(isExecutable);
}

/** What is missing to drive WebKitGTK here, or an empty list. */
export function webkitMissing(): string[] {
  const missing: string[] = [];
  if (!onPath("WebKitWebDriver")) missing.push("WebKitWebDriver");
  if (!isExecutable(miniBrowserPath)) missing.push(miniBrowserPath);
  if (!onPath("Xvfb")) missing.push("Xvfb");
  return missing;
}

/** A W3C web element reference as the driver returns it. */
interface ElementRef {
  readonly "element-6066-11e4-a52e-4f735466cecf": string;
}

const elementKey = "element-6066-11e4-a52e-4f735466cecf";

interface WaitOptions {
  timeoutMs?: number;
  /** Said in the error when the wait times out. */
  what?: string;
}

export interface WebKitBrowser {
  goto(url: string): Promise<void>;
  /** The first element matching `css`; fails when there is none. */
  find(css: string): Promise<ElementRef>;
  findAll(css: string): Promise<ElementRef[]>;
  /** The button whose whole text, blanks trimmed, is `text`. */
  findButton(text: string): Promise<ElementRef>;
  click(target: ElementRef | string): Promise<void>;
  /** Types into a field after clearing it. */
  type(target: ElementRef | string, text: string): Promise<void>;
  /** Runs a function body in the page (`return …` gives its value); element arguments arrive as elements. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  /** Runs `script` until it returns a truthy value, every 100 ms, and gives that value. */
  waitFor<T = unknown>(script: string, options?: WaitOptions, ...args: unknown[]): Promise<T>;
  /** Waits until a button with this text is there. */
  waitForButton(text: string, options?: WaitOptions): Promise<ElementRef>;
  /** The visible part of the page as PNG, written to `path`. */
  screenshot(path: string): Promise<void>;
  deleteCookies(): Promise<void>;
  close(): Promise<void>;
}

export interface StartWebKitOptions {
  width?: number;
  height?: number;
}

// Each program runs under a small shell in a process group of its own. The shell keeps the read end
// of a pipe whose write end only this process holds; when that closes (at stop, or when this
// process ends in any way, killed included) it takes the whole group down: the driver's group also
// holds MiniBrowser and its web processes.
const watchman = 'exec 4<&0; "$@" 4<&- & pid=$!; (cat <&4 >/dev/null; kill -9 0) & wait "$pid"';

function killGroup(child: ChildProcess): void {
  if (child.pid === undefined) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // The whole group has ended already.
  }
}

function startProcess(command: string, args: string[], env: NodeJS.ProcessEnv, extraFd = false) {
  const child = spawn("sh", ["-c", watchman, "sh", command, ...args], {
    env,
    detached: true,
    stdio: extraFd ? ["pipe", "pipe", "pipe", "pipe"] : ["pipe", "pipe", "pipe"],
  });
  let output = "";
  child.stdout?.on("data", (chunk) => (output += chunk));
  child.stderr?.on("data", (chunk) => (output += chunk));
  const exited = new Promise<void>((resolve) => {
    child.once("exit", () => resolve());
    child.once("error", (error) => {
      output += `${error.message}\n`;
      resolve();
    });
  });
  const stop = async () => {
    killGroup(child);
    await exited;
  };
  return { child, output: () => output, exited, stop };
}

type Started = ReturnType<typeof startProcess>;

function sleep(ms: number) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Xvfb on a display number it picks itself, told through -displayfd once it accepts clients. */
async function startDisplay(): Promise<{ display: string; process: Started }> {
  const xvfb = startProcess(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
    process.env,
    true,
  );
  const fd3 = xvfb.child.stdio[3] as NodeJS.ReadableStream;
  let told = "";
  const display = await new Promise<string | undefined>((resolve) => {
    const timer = setTimeout(() => resolve(undefined), 20_000);
    fd3.on("data", (chunk) => {
      told += chunk;
      if (told.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${told.trim()}`);
      }
    });
    xvfb.exited.then(() => {
      clearTimeout(timer);
      resolve(undefined);
    });
  });
  if (!display) {
    await xvfb.stop();
    throw new Error(`Xvfb did not start:\n${xvfb.output()}`);
  }
  return { display, process: xvfb };
}

export async function startWebKit({
  width = 1200,
  height = 860,
}: StartWebKitOptions = {}): Promise<WebKitBrowser> {
  const started: Started[] = [];
  const stopAll = async () => {
    for (const p of started.reverse()) await p.stop();
  };
  try {
    const { display, process: xvfb } = await startDisplay();
    started.push(xvfb);
    const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: display };
    delete env.WAYLAND_DISPLAY;
    const port = await freePort();
    const driver = startProcess("WebKitWebDriver", [`--port=${port}`], env);
    started.push(driver);
    const base = `http://127.0.0.1:${port}`;

    const request = async (method: string, path: string, body?: unknown): Promise<unknown> => {
      const response = await fetch(base + path, {
        method,
        headers: body === undefined ? undefined : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      let value: unknown = null;
      try {
        value = (JSON.parse(text) as { value?: unknown }).value ?? null;
      } catch {
        throw new Error(`${method} ${path}: ${response.status} ${text}`);
      }
      if (!response.ok) {
        const e = (value ?? {}) as { error?: string; message?: string };
        throw new Error(`${method} ${path}: ${e.error ?? response.status}: ${e.message ?? text}`);
      }
      return value;
    };

    const deadline = Date.now() + 30_000;
    for (;;) {
      const ready = await request("GET", "/status").then(
        (v) => (v as { ready?: boolean }).ready === true,
        () => false,
      );
      if (ready) break;
      if (driver.child.exitCode !== null || Date.now() > deadline)
        throw new Error(`WebKitWebDriver did not become ready:\n${driver.output()}`);
      await sleep(100);
    }

    const session = (await request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: miniBrowserPath, args: ["--automation"] },
        },
      },
    })) as { sessionId: string };
    const s = `/session/${session.sessionId}`;
    await request("POST", `${s}/window/rect`, { width, height });

    const execute = async <T>(script: string, ...args: unknown[]) =>
      (await request("POST", `${s}/execute/sync`, { script, args })) as T;
    const findAll = async (using: string, value: string) =>
      (await request("POST", `${s}/elements`, { using, value })) as ElementRef[];
    const element = async (target: ElementRef | string) =>
      typeof target === "string" ? browser.find(target) : target;
    const buttonXPath = (text: string) => {
      if (text.includes('"')) throw new Error(`a button text with a double quote: ${text}`);
      return `//button[normalize-space(.)="${text}"]`;
    };

    const waitFor = async <T>(
      script: string,
      { timeoutMs = 30_000, what }: WaitOptions = {},
      ...args: unknown[]
    ) => {
      const until = Date.now() + timeoutMs;
      let last: unknown;
      for (;;) {
        try {
          last = await execute<T>(script, ...args);
          if (last) return last as T;
        } catch (error) {
          // A page still being replaced by a navigation has no document to run in for a moment.
          last = error;
        }
        if (Date.now() > until)
          throw new Error(`timed out waiting for ${what ?? script}; last result: ${String(last)}`);
        await sleep(100);
      }
    };

    let closed = false;
    const browser: WebKitBrowser = {
      goto: async (url) => void (await request("POST", `${s}/url`, { url })),
      find: async (css) =>
        (await request("POST", `${s}/element`, { using: "css selector", value: css })) as ElementRef,
      findAll: (css) => findAll("css selector", css),
      findButton: async (text) => {
        const [first] = await findAll("xpath", buttonXPath(text));
        if (!first) throw new Error(`no button "${text}"`);
        return first;
      },
      click: async (target) => {
        const id = (await element(target))[elementKey];
        await request("POST", `${s}/element/${id}/click`, {});
      },
      type: async (target, text) => {
        const id = (await element(target))[elementKey];
        await request("POST", `${s}/element/${id}/clear`, {});
        await request("POST", `${s}/element/${id}/value`, { text });
      },
      execute,
      waitFor,
      waitForButton: (text, options = {}) =>
        waitFor<ElementRef>(
          `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
             .singleNodeValue;`,
          { what: `a button "${text}"`, ...options },
          buttonXPath(text),
        ),
      screenshot: async (path) => {
        const png = (await request("GET", `${s}/screenshot`)) as string;
        writeFileSync(path, Buffer.from(png, "base64"));
      },
      deleteCookies: async () => void (await request("DELETE", `${s}/cookie`)),
      close: async () => {
        if (closed) return;
        closed = true;
        // Deleting the session closes MiniBrowser; the kills below cover a session that hangs.
        await Promise.race([request("DELETE", s).catch(() => undefined), sleep(10_000)]);
        await stopAll();
      },
    };
    return browser;
  } catch (error) {
    await stopAll();
    throw error;
  }
}
