// The staff renderer is a large package: a production build must fetch it as a chunk of its own when a
// staff is first shown, and the built chunk must still draw.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build, preview, type PreviewServer, type Rolldown } from "vite";
import { launchChromium } from "./chromium";
import { webDir } from "./clientServer";
import { freePort } from "./freePort";

const rendererPackage = "/node_modules/opensheetmusicdisplay/";
let outDir: string;
let chunks: Rolldown.OutputChunk[];
let server: PreviewServer | undefined;
let browser: Browser | undefined;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "pitchwell-bundle-"));
  const result = await build({
    root: webDir,
    configFile: join(webDir, "vite.config.ts"),
    logLevel: "silent",
    build: {
      outDir,
      emptyOutDir: true,
      chunkSizeWarningLimit: 4096,
      rolldownOptions: { input: join(webDir, "e2e/pages/staff.html") },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  chunks = outputs.flatMap((o) => ("output" in o ? o.output : [])).filter((c) => c.type === "chunk");
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(outDir, { recursive: true, force: true });
});

describe("the built client", () => {
  it("keeps the staff renderer out of the entry and loads it as a dynamic chunk", () => {
    const entry = chunks.find((c) => c.isEntry);
    const renderer = chunks.filter((c) => c.moduleIds.some((id) => id.includes(rendererPackage)));
    expect(entry).toBeDefined();
    expect(entry?.moduleIds.some((id) => id.includes(rendererPackage))).toBe(false);
    expect(renderer).toHaveLength(1);
    expect(renderer[0].isDynamicEntry).toBe(true);
    expect(entry?.dynamicImports).toContain(renderer[0].fileName);
  });

  it("draws the staff from the built chunks", async () => {
    const port = await freePort();
    server = await preview({
      root: webDir,
      configFile: join(webDir, "vite.config.ts"),
      logLevel: "silent",
      build: { outDir },
      preview: { host: "127.0.0.1", port, strictPort: true },
    });
    browser = await launchChromium();
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/e2e/pages/staff.html`);
    await page.waitForFunction(() => typeof window.showStaff === "function");
    await page.evaluate(() =>
      window.showStaff({ note: "Mi", keyName: "G", mode: "major", octaveReference: "C3" }),
    );
    await page.waitForFunction(
      () => document.querySelectorAll("#staff svg .vf-notehead").length === 2,
      undefined,
      {
        timeout: 20_000,
      },
    );
  });
});
