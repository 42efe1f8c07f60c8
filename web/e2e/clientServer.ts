// Serves the client's source modules to the browser through a Vite dev server rooted at web/, so a
// test page under e2e/pages/ can import any module (TypeScript, JSX, packages) as the app would.
//
//   const client = await startClientServer();
//   await page.goto(client.url("/e2e/pages/synth.html"));
//   ...
//   await client.close();
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { freePort } from "./freePort";

export const webDir = join(dirname(fileURLToPath(import.meta.url)), "..");

export interface ClientServer {
  url(path: string): string;
  close(): Promise<void>;
}

export async function startClientServer(): Promise<ClientServer> {
  const port = await freePort();
  // Pre-bundled packages go to a throw-away cache, not into web/node_modules.
  const cacheDir = mkdtempSync(join(tmpdir(), "pitchwell-vite-"));
  const server = await createServer({
    root: webDir,
    configFile: join(webDir, "vite.config.ts"),
    cacheDir,
    logLevel: "error",
    clearScreen: false,
    server: { host: "127.0.0.1", port, strictPort: true, hmr: false, ws: false, watch: null },
    // Bundled up front so that the first page load is not reloaded when Vite discovers them.
    optimizeDeps: {
      include: ["opensheetmusicdisplay", "preact", "preact/hooks", "preact/jsx-runtime"],
      entries: ["e2e/pages/*.html"],
    },
  });
  await server.listen();
  const origin = `http://127.0.0.1:${port}`;
  return {
    url: (path) => origin + path,
    close: async () => {
      await server.close();
      rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}
