// The real client served by the real pitchwell-server, open in headless Chromium.
//
//   const app = await openApp({ width: 1200, height: 860 });
//   await app.page.getByRole("button", { name: "Start" }).click();
//   ...
//   await app.close();                 // browser and server stopped, data directory removed
//
// Each call starts its own server on a free port with a fresh data directory, so tests do not share
// accounts or results. `newPage()` opens another page on the same server (another user, say).
import type { Browser, BrowserContextOptions, Page } from "playwright-core";
import { inject } from "vitest";
import { launchChromium } from "./chromium";
import { startPitchwellServer, type PitchwellServer } from "./pitchwellServer";

export interface OpenApp {
  page: Page;
  server: PitchwellServer;
  browser: Browser;
  /** Errors the page threw or logged, for asserting a clean run. */
  pageErrors: string[];
  newPage(options?: BrowserContextOptions): Promise<Page>;
  close(): Promise<void>;
}

export interface OpenAppOptions extends BrowserContextOptions {
  /** Path opened first; "/" by default. */
  path?: string;
  /** More command-line flags for Chromium (a fake microphone, say). */
  chromiumFlags?: readonly string[];
}

export async function openApp({
  path = "/",
  chromiumFlags = [],
  ...contextOptions
}: OpenAppOptions = {}): Promise<OpenApp> {
  const server = await startPitchwellServer({ distDir: inject("appDistDir") });
  let browser: Browser | undefined;
  try {
    browser = await launchChromium(chromiumFlags);
    const b = browser;
    const pageErrors: string[] = [];
    const newPage = async (options: BrowserContextOptions = contextOptions) => {
      const context = await b.newContext({ viewport: { width: 1200, height: 860 }, ...options });
      const p = await context.newPage();
      p.on("pageerror", (error) => pageErrors.push(error.message));
      return p;
    };
    const page = await newPage();
    await page.goto(server.url(path));
    return {
      page,
      server,
      browser,
      pageErrors,
      newPage,
      close: async () => {
        await b.close();
        await server.stop();
      },
    };
  } catch (error) {
    await browser?.close();
    await server.stop();
    throw error;
  }
}
