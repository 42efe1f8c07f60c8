import { defineConfig } from "vite";

export default defineConfig({
  root: ".",
  publicDir: "public",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: "../resources/dist",
    emptyOutDir: true,
  },
});
