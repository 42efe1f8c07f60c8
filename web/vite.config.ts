import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { defineConfig, type Plugin, type Rolldown } from "vite";
import { VitePWA, type VitePluginPWAAPI } from "vite-plugin-pwa";
import type { ManifestEntry } from "workbox-build";

type SizedEntry = ManifestEntry & { size: number };

// Draws the product's icons from their SVG sources in icons/src while the client is built, so no
// rendered image is kept in the tree. rsvg-convert (librsvg2-bin) renders the PNGs and icotool
// (icoutils) packs favicon.ico; scripts/install-deps installs both.
const iconSourceDir = join(import.meta.dirname, "..", "icons", "src");

interface PngIcon {
  fileName: string;
  /** The rounded tile for tabs and menus; the full-bleed one where the platform cuts the shape. */
  source: "pitchwell.svg" | "pitchwell-full.svg";
  size: number;
}

const pngIcons: readonly PngIcon[] = [
  { fileName: "favicon.png", source: "pitchwell.svg", size: 64 },
  { fileName: "apple-touch-icon.png", source: "pitchwell-full.svg", size: 180 },
  { fileName: "pwa-192.png", source: "pitchwell-full.svg", size: 192 },
  { fileName: "pwa-512.png", source: "pitchwell-full.svg", size: 512 },
];
const faviconSizes = [16, 32, 48];

function run(tool: string, args: string[], debianPackage: string): Buffer {
  try {
    return execFileSync(tool, args, { maxBuffer: 64 * 1024 * 1024, stdio: ["ignore", "pipe", "pipe"] });
  } catch (error) {
    const reason = (error as NodeJS.ErrnoException).code === "ENOENT" ? "not found" : String(error);
    throw new Error(`${tool} ${reason}: install Debian's ${debianPackage} (scripts/install-deps does)`);
  }
}

function renderPng(source: string, size: number): Buffer {
  return run("rsvg-convert", ["-w", `${size}`, "-h", `${size}`, join(iconSourceDir, source)], "librsvg2-bin");
}

/** Every icon file of the client build, by file name. */
function renderIcons(): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  for (const icon of pngIcons) files.set(icon.fileName, renderPng(icon.source, icon.size));
  const work = mkdtempSync(join(tmpdir(), "pitchwell-icons-"));
  try {
    const frames = faviconSizes.map((size) => {
      const path = join(work, `${size}.png`);
      writeFileSync(path, renderPng("pitchwell.svg", size));
      return path;
    });
    const ico = join(work, "favicon.ico");
    run("icotool", ["-c", "-o", ico, ...frames], "icoutils");
    files.set("favicon.ico", readFileSync(ico));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return files;
}

const mimeTypes: Record<string, string> = { ".png": "image/png", ".ico": "image/x-icon" };

/** Adds the rendered icons to the build output, and serves them from the development server. */
function productIcons(): Plugin {
  let rendered: Map<string, Buffer> | undefined;
  const icons = () => (rendered ??= renderIcons());
  return {
    name: "pitchwell:product-icons",
    buildStart() {
      rendered = renderIcons();
      this.addWatchFile(join(iconSourceDir, "pitchwell.svg"));
      this.addWatchFile(join(iconSourceDir, "pitchwell-full.svg"));
    },
    generateBundle() {
      for (const [fileName, source] of icons()) this.emitFile({ type: "asset", fileName, source });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const name = request.url?.split("?")[0].slice(1) ?? "";
        const body = icons().get(name);
        if (!body) return next();
        response.setHeader("Content-Type", mimeTypes[name.slice(name.lastIndexOf("."))]);
        response.end(body);
      });
    },
  };
}

const description =
  "Ear training exercises from Quillmark -- recognize intervals by ear, level up from three notes to the full diatonic scale.";

// The precache in its fixed order; the entry script and its style sheet stand in for their hashed
// names, which only the build knows.
const entryCss = Symbol("entry style sheet");
const entryJs = Symbol("entry script");
const precacheOrder: readonly (string | symbol)[] = [
  "registerSW.js",
  "index.html",
  entryCss,
  entryJs,
  "apple-touch-icon.png",
  "favicon.ico",
  "favicon.png",
  "pwa-192.png",
  "pwa-512.png",
  "manifest.webmanifest",
  // The header shows it on every screen: without it an offline reload has a broken image there.
  "quillmark-logo.png",
];

/**
 * Puts the precache in its fixed order and adds, after it, the chunks the entry loads on demand
 * (the staff renderer) and the files it names by address (the pitch detector's worklet), so a
 * lesson's staff draws and a sung answer is heard offline too. Everything else in the build (the
 * worker, its library, robots.txt and the placeholder) stays out.
 */
function precacheList(pwaApi: () => VitePluginPWAAPI): {
  plugin: Plugin;
  transform: (entries: SizedEntry[]) => { manifest: SizedEntry[] };
} {
  // Unset until the bundle is made; null for a build of another page (the test pages).
  let app: { names: Map<string | symbol, string>; lazy: string[] } | null | undefined;
  const plugin: Plugin = {
    name: "pitchwell:precache-list",
    apply: "build",
    generateBundle(_, bundle) {
      const chunks = Object.values(bundle).filter((c): c is Rolldown.OutputChunk => c.type === "chunk");
      const entry = chunks.find((c) => c.isEntry && c.facadeModuleId?.endsWith("/index.html"));
      if (!entry) {
        app = null;
        return;
      }
      const css = [...(entry.viteMetadata?.importedCss ?? [])];
      if (css.length !== 1) throw new Error(`the entry imports ${css.length} style sheets, not one`);
      const byName = new Map(chunks.map((c) => [c.fileName, c]));
      const seen = new Set<string>([entry.fileName]);
      const pending = [...entry.imports, ...entry.dynamicImports];
      const lazy: string[] = [];
      while (pending.length) {
        const name = pending.shift()!;
        if (seen.has(name)) continue;
        seen.add(name);
        lazy.push(name);
        const chunk = byName.get(name);
        if (!chunk) continue;
        lazy.push(...(chunk.viteMetadata?.importedCss ?? []));
        pending.push(...chunk.imports, ...chunk.dynamicImports);
      }
      lazy.push(...(entry.viteMetadata?.importedAssets ?? []));
      app = {
        names: new Map([
          [entryJs, entry.fileName],
          [entryCss, css[0]],
        ]),
        lazy,
      };
      // The worker plugin lists the manifest itself, last; it is listed here in its place instead.
      pwaApi().extendManifestEntries((entries) =>
        entries.filter((e) => (typeof e === "string" ? e : e.url) !== "manifest.webmanifest"),
      );
    },
  };
  const transform = (entries: SizedEntry[]) => {
    if (app === undefined) throw new Error("the worker list was asked for before the client was bundled");
    if (app === null) return { manifest: entries };
    const { names, lazy } = app;
    const found = new Map(entries.map((e) => [e.url, e]));
    const pick = (url: string) => {
      const entry = found.get(url);
      if (!entry) throw new Error(`${url} is missing from the build output`);
      // Hashed names change with their content, so they need no revision.
      return url.startsWith("assets/") ? { ...entry, revision: null } : entry;
    };
    return {
      manifest: [
        ...precacheOrder.map((key) => pick(typeof key === "string" ? key : names.get(key)!)),
        ...lazy.map(pick),
      ],
    };
  };
  return { plugin, transform };
}

const pwa = VitePWA({
  // Otherwise taken from NODE_ENV, which a test run sets to "test": the worker's library would then
  // be its verbose development build, unlike the client beside it.
  mode: "production",
  registerType: "autoUpdate",
  injectRegister: "script",
  includeManifestIcons: false,
  manifest: {
    name: "Quillmark - Pitchwell",
    short_name: "Ear Training",
    description,
    start_url: "/",
    display: "standalone",
    background_color: "#ffffff",
    theme_color: "#E8621A",
    lang: "en",
    scope: "/",
    icons: [
      { src: "/pwa-192.png", sizes: "192x192", type: "image/png" },
      { src: "/pwa-512.png", sizes: "512x512", type: "image/png" },
      { src: "/pwa-512.png", sizes: "512x512", type: "image/png", purpose: "maskable" },
    ],
  },
  workbox: {
    globPatterns: ["**/*"],
    // Above the library's 2 MiB default, so a growing staff renderer is never left out silently.
    maximumFileSizeToCacheInBytes: 16 * 1024 * 1024,
    manifestTransforms: [(entries) => precache.transform(entries)],
    navigateFallback: "index.html",
    navigateFallbackDenylist: [/^\/api\//],
    // The server's answers are never kept: offline, an API call fails instead of showing old data.
    runtimeCaching: [
      {
        urlPattern: ({ url }) => url.pathname.startsWith("/api/"),
        method: "GET",
        handler: "NetworkOnly",
      },
    ],
    skipWaiting: true,
    clientsClaim: true,
    cleanupOutdatedCaches: true,
    ignoreURLParametersMatching: [/^utm_/, /^fbclid$/],
  },
});
const precache = precacheList(() => {
  const api = pwa.find((p) => p.name === "vite-plugin-pwa")?.api as VitePluginPWAAPI | undefined;
  if (!api) throw new Error("the worker plugin offers no API");
  return api;
});

export default defineConfig({
  root: ".",
  publicDir: "public",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  // Lightning CSS rather than PostCSS: it resolves the named breakpoints (@custom-media in
  // ui/styles/breakpoints.css) that each style sheet imports.
  css: { transformer: "lightningcss", lightningcss: { drafts: { customMedia: true } } },
  build: {
    outDir: "../resources/dist",
    emptyOutDir: true,
    // The staff renderer is one large chunk by design, loaded only when a staff is first shown.
    chunkSizeWarningLimit: 1600,
  },
  plugins: [productIcons(), precache.plugin, ...pwa],
});
