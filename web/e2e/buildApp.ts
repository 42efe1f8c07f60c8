// Builds the client once for the whole end-to-end run, into a directory of its own, so the tests
// always drive the current sources and never race a build of resources/dist.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { webDir } from "./clientServer";

declare module "vitest" {
  export interface ProvidedContext {
    appDistDir: string;
  }
}

export default async function setup(project: TestProject) {
  const outDir = mkdtempSync(join(tmpdir(), "pitchwell-app-"));
  await build({
    root: webDir,
    configFile: join(webDir, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  project.provide("appDistDir", outDir);
  return () => rmSync(outDir, { recursive: true, force: true });
}
