// One test page under e2e/pages/ open in headless Chromium, served by the Vite dev server, once its
// own script says it is ready.
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "./chromium";
import { startClientServer, type ClientServer } from "./clientServer";

export interface TestPage {
  page: Page;
  close(): Promise<void>;
}

export async function openTestPage(path: string, ready: () => boolean): Promise<TestPage> {
  let client: ClientServer | undefined;
  let browser: Browser | undefined;
  const close = async () => {
    await browser?.close();
    await client?.close();
  };
  try {
    client = await startClientServer();
    browser = await launchChromium();
    const page = await browser.newPage();
    await page.goto(client.url(path));
    await page.waitForFunction(ready);
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}
