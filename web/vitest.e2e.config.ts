import { defineConfig } from "vitest/config";

// End-to-end tests drive Debian's chromium through playwright-core against real servers.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    globalSetup: ["e2e/buildApp.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
