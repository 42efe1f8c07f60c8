// The offline-cache worker in Chromium (and WebKitGTK) against the real server: what it precaches,
// what it answers while the server is gone, what it never answers, and what an update fetches.
import { createHash } from "node:crypto";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium } from "./chromium";
import { webDir } from "./clientServer";
import { pitchwellServerBuilt, startPitchwellServer, type PitchwellServer } from "./pitchwellServer";
import { startWebKit, webkitMissing, type WebKitBrowser } from "./webkitDriver";

const built = pitchwellServerBuilt();
const scratch: string[] = [];
let browser: Browser;

/** A copy of the client build that a test may overwrite while its server runs. */
function distCopy(from = inject("appDistDir")): string {
  const dir = mkdtempSync(join(tmpdir(), "pitchwell-offline-"));
  scratch.push(dir);
  cpSync(from, dir, { recursive: true });
  return dir;
}

const md5 = (dist: string, file: string) =>
  createHash("md5")
    .update(readFileSync(join(dist, file)))
    .digest("hex");

/** The worker's list as [address, revision], read from the built worker. */
function workerList(dist: string): [string, string | null][] {
  const source = readFileSync(join(dist, "sw.js"), "utf8");
  const list = /precacheAndRoute\((\[[^\]]*\])/.exec(source)?.[1];
  if (!list) throw new Error("no precache list in sw.js");
  const entries = new Function(`return ${list}`)() as { url: string; revision: string | null }[];
  return entries.map((e) => [e.url, e.revision]);
}

/**
 * The list the build must give: fixed entries, hashed names from the page, then the staff renderer
 * and the pitch detector's worklet.
 */
function expectedList(dist: string): [string, string | null][] {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const script = /<script type="module" crossorigin src="\/(assets\/[^"]+\.js)">/.exec(html)?.[1];
  const sheet = /<link rel="stylesheet" crossorigin href="\/(assets\/[^"]+\.css)">/.exec(html)?.[1];
  const staff = readdirSync(join(dist, "assets")).filter((f) => f.startsWith("opensheetmusicdisplay"));
  expect(staff).toHaveLength(1);
  const worklet = readdirSync(join(dist, "assets")).filter((f) => f.startsWith("pitchWorklet"));
  expect(worklet).toHaveLength(1);
  const revised = (file: string): [string, string] => [file, md5(dist, file)];
  return [
    revised("registerSW.js"),
    revised("index.html"),
    [sheet!, null],
    [script!, null],
    ...[
      "apple-touch-icon.png",
      "favicon.ico",
      "favicon.png",
      "pwa-192.png",
      "pwa-512.png",
      "manifest.webmanifest",
    ].map(revised),
    [`assets/${staff[0]}`, null],
    [`assets/${worklet[0]}`, null],
  ];
}

/** Every address in the page's caches, by cache name. */
function cachedUrls(page: Page): Promise<Record<string, string[]>> {
  return page.evaluate(async () => {
    const out: Record<string, string[]> = {};
    for (const name of await caches.keys()) {
      out[name] = (await (await caches.open(name)).keys()).map((r) => r.url);
    }
    return out;
  });
}

async function openControlled(server: PitchwellServer): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  const page = await context.newPage();
  await page.goto(server.url("/"));
  // The worker claims the page once it is active, which is after the whole precache was stored.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, undefined, {
    timeout: 30_000,
  });
  return { context, page };
}

/** Paths the server answered, in order, from its request lines after `from` characters of output. */
function requestedPaths(server: PitchwellServer, from: number): string[] {
  return [
    ...server
      .output()
      .slice(from)
      .matchAll(/\bGET (\/\S*) \d{3}\b/g),
  ].map((m) => m[1]);
}

beforeAll(async () => {
  if (built) browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

describe.skipIf(!built)("the offline-cache worker in Chromium", () => {
  let server: PitchwellServer | undefined;
  let context: BrowserContext | undefined;

  afterEach(async () => {
    await context?.close();
    await server?.stop();
    context = server = undefined;
  });

  it("installs, controls the page and precaches exactly its list, never an API answer", async () => {
    const dist = distCopy();
    server = await startPitchwellServer({ distDir: dist });
    const opened = await openControlled(server);
    context = opened.context;
    const list = workerList(dist);
    expect(list).toEqual(expectedList(dist));

    // Now under the worker, the session check goes through it.
    await opened.page.reload();
    await opened.page.getByRole("button", { name: "Log In / Register" }).waitFor();
    const caches = await cachedUrls(opened.page);
    const precaches = Object.keys(caches).filter((name) => name.includes("precache"));
    expect(precaches).toHaveLength(1);
    const expectedKeys = list.map(([url, revision]) =>
      server!.url(`/${url}${revision ? `?__WB_REVISION__=${revision}` : ""}`),
    );
    expect([...caches[precaches[0]]].sort()).toEqual([...expectedKeys].sort());
    expect(
      Object.values(caches)
        .flat()
        .filter((url) => url.includes("/api/")),
    ).toEqual([]);
  });

  it("answers the page and the app's files while the server is gone; the session check falls back to logged out", async () => {
    server = await startPitchwellServer({ distDir: distCopy() });
    const opened = await openControlled(server);
    context = opened.context;
    const { page } = opened;
    const status = await page.evaluate(async () => {
      const response = await fetch("/api/auth/register", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ username: "offline", password: "offline password" }),
      });
      return response.status;
    });
    expect(status).toBe(201);
    await page.reload();
    await page.getByRole("button", { name: "Log Out" }).waitFor();

    await server.stop();
    await page.reload();
    await page.locator(".note-button").first().waitFor();
    await page.getByRole("button", { name: "Log In / Register" }).waitFor();
    expect(await page.getByRole("button", { name: "Log Out" }).count()).toBe(0);

    // Fetches, not navigations, so only the precache can answer them.
    const answered = await page.evaluate(async () => {
      const outcome = async (path: string) => {
        try {
          const response = await fetch(path);
          return response.ok && (await response.text()).includes('<div id="root">') ? "page" : "other";
        } catch {
          return "failed";
        }
      };
      const paths = ["/?utm_source=x", "/?fbclid=abc&utm_medium=y", "/index.html?utm_campaign=z", "/?ref=x"];
      return Object.fromEntries(await Promise.all(paths.map(async (p) => [p, await outcome(p)])));
    });
    expect(answered).toEqual({
      "/?utm_source=x": "page",
      "/?fbclid=abc&utm_medium=y": "page",
      "/index.html?utm_campaign=z": "page",
      "/?ref=x": "failed",
    });

    await page.goto(server.url("/?utm_source=x"));
    await page.locator(".note-button").first().waitFor();
    // A page address the client does not know still comes from the cache, as the not-found view.
    await page.goto(server.url("/some/where"));
    await page.getByRole("heading", { name: "404" }).waitFor();
    await expect(page.goto(server.url("/api/auth/session"))).rejects.toThrow();
  });

  it("leaves a navigation to the API to the server", async () => {
    server = await startPitchwellServer({ distDir: distCopy() });
    const opened = await openControlled(server);
    context = opened.context;
    const response = await opened.page.goto(server.url("/api/auth/session"));
    expect(response?.headers()["content-type"]).toContain("application/json");
    expect(await response?.text()).not.toContain("<html");
  });

  it("fetches only the changed page again after a rebuild, not the unchanged icons", async () => {
    const dist = distCopy();
    server = await startPitchwellServer({ distDir: dist });
    const opened = await openControlled(server);
    context = opened.context;
    const before = workerList(dist);

    const rebuilt = mkdtempSync(join(tmpdir(), "pitchwell-rebuilt-"));
    scratch.push(rebuilt);
    await build({
      root: webDir,
      configFile: join(webDir, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir: rebuilt, emptyOutDir: true },
      plugins: [
        { name: "changed-page", transformIndexHtml: (html) => html.replace("</body>", "<!-- 2 --></body>") },
      ],
    });
    const after = workerList(rebuilt);
    const changed = after.filter(([url, revision]) => before.find(([u]) => u === url)?.[1] !== revision);
    expect(changed.map(([url]) => url)).toEqual(["index.html"]);

    const mark = server.output().length;
    cpSync(rebuilt, dist, { recursive: true });
    const newKey = server.url(`/index.html?__WB_REVISION__=${changed[0][1]}`);
    // The new worker takes over once its installation, every fetch of it, is done.
    await opened.page.evaluate(async () => {
      const taken = new Promise((resolve) =>
        navigator.serviceWorker.addEventListener("controllerchange", resolve),
      );
      await (await navigator.serviceWorker.getRegistration())?.update();
      await taken;
    });
    expect(Object.values(await cachedUrls(opened.page)).flat()).toContain(newKey);
    const listed = new Set(after.map(([url]) => `/${url}`));
    const fetched = requestedPaths(server, mark);
    expect(fetched).toContain("/sw.js");
    expect(fetched.filter((path) => listed.has(path))).toEqual(["/index.html"]);
  });
});

const webkitMissingParts = [...webkitMissing(), ...(built ? [] : ["pitchwell-server (native build)"])];

describe.skipIf(webkitMissingParts.length > 0)(
  "the offline-cache worker in WebKitGTK",
  { timeout: 180_000 },
  () => {
    let server: PitchwellServer | undefined;
    let webkit: WebKitBrowser | undefined;

    afterAll(async () => {
      await webkit?.close();
      await server?.stop();
    });

    it(
      "registers, and a reload with the server stopped still shows the app",
      { timeout: 180_000 },
      async () => {
        server = await startPitchwellServer({ distDir: distCopy() });
        webkit = await startWebKit({ width: 1200, height: 860 });
        await webkit.goto(server.url("/"));
        await webkit.waitFor("return navigator.serviceWorker.controller !== null;", {
          timeoutMs: 60_000,
          what: "the worker in control of the page",
        });
        await server.stop();
        await webkit.execute("location.reload();");
        await webkit.waitFor(
          `return document.querySelectorAll(".note-button").length > 0 &&
         document.body.innerText.includes("Log In / Register");`,
          { timeoutMs: 60_000, what: "the training screen, logged out, from the cache" },
        );
      },
    );
  },
);
