// The built client as an installable application: the page's head in its order, the web app
// manifest, the icons, and the types under which the real server gives the worker's files.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Window } from "happy-dom";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium } from "./chromium";
import { webDir } from "./clientServer";
import { startPitchwellServer, type PitchwellServer } from "./pitchwellServer";
import { serverMissing, skipWithout } from "./prerequisites";

const skipServerSuite = skipWithout(serverMissing());

const dist = inject("appDistDir");
const description =
  "Ear training exercises from Quillmark -- recognize intervals by ear, level up from three notes to the full diatonic scale.";

function parse(html: string): Document {
  const window = new Window();
  return new window.DOMParser().parseFromString(html, "text/html") as unknown as Document;
}

/** An element as "tag name=value …", attributes sorted, a title with its text. */
function describeElement(element: Element): string {
  const attributes = [...element.attributes].map((a) => `${a.name}=${a.value}`).sort();
  const text = element.tagName === "TITLE" ? [`"${element.textContent}"`] : [];
  return [element.tagName.toLowerCase(), ...attributes, ...text].join(" ");
}

/** Width and height from a PNG's header. */
function pngSize(file: string): [number, number] {
  const bytes = readFileSync(join(dist, file));
  expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("the built page and manifest", () => {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const document = parse(html);

  it("declares its head in order, with the build's own asset names, and an empty root in the body", () => {
    expect(document.documentElement.getAttribute("lang")).toBe("en");
    expect([...document.head.children].map(describeElement)).toEqual([
      "meta charset=UTF-8",
      "link href=/favicon.ico rel=icon sizes=any",
      "link href=/favicon.png rel=icon type=image/png",
      "link href=/apple-touch-icon.png rel=apple-touch-icon",
      "script",
      "meta content=width=device-width, initial-scale=1.0 name=viewport",
      'title "Quillmark - Pitchwell 1"',
      `meta content=${description} name=description`,
      "meta content=Quillmark name=author",
      "meta content=Quillmark - Pitchwell 1 property=og:title",
      `meta content=${description} property=og:description`,
      "meta content=website property=og:type",
      expect.stringMatching(/^script crossorigin= src=\/assets\/index-[\w-]+\.js type=module$/),
      expect.stringMatching(/^link crossorigin= href=\/assets\/index-[\w-]+\.css rel=stylesheet$/),
      "link href=/manifest.webmanifest rel=manifest",
      "script id=vite-plugin-pwa:register-sw src=/registerSW.js",
    ]);
    for (const element of document.head.querySelectorAll("[src], [href]")) {
      const path = element.getAttribute("src") ?? element.getAttribute("href")!;
      expect(existsSync(join(dist, path)), path).toBe(true);
    }
    expect(document.body.innerHTML.trim()).toBe('<div id="root"></div>');
  });

  it("keeps the theme script as written in the source page", () => {
    const source = parse(readFileSync(join(webDir, "index.html"), "utf8"));
    const inline = (d: Document) => d.head.querySelector("script:not([src])")?.textContent?.trim();
    expect(inline(document)).toBeTruthy();
    expect(inline(document)).toBe(inline(source));
  });

  it("has a manifest with every field, its icons among the built files", () => {
    const manifest = JSON.parse(readFileSync(join(dist, "manifest.webmanifest"), "utf8"));
    expect(manifest).toEqual({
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
    });
    for (const icon of manifest.icons as { src: string; sizes: string }[]) {
      expect(pngSize(icon.src).join("x")).toBe(icon.sizes);
    }
  });
});

describe("the icons", () => {
  let browser: Awaited<ReturnType<typeof launchChromium>> | undefined;

  beforeAll(async () => {
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("gives the touch icon at 180 pixels and the favicon file at 16, 32 and 48", () => {
    expect(pngSize("apple-touch-icon.png")).toEqual([180, 180]);
    const ico = readFileSync(join(dist, "favicon.ico"));
    expect(ico.readUInt16LE(2)).toBe(1);
    const sizes = Array.from({ length: ico.readUInt16LE(4) }, (_, i) => ico[6 + 16 * i]);
    expect(sizes.sort((a, b) => a - b)).toEqual([16, 32, 48]);
  });

  // A platform may cut a maskable icon down to the circle of 80 % of its width: all of the mark must
  // lie inside it, and the rest be the opaque brand colour.
  it.each(["pwa-512.png", "pwa-192.png", "apple-touch-icon.png"])(
    "%s is opaque orange outside the maskable safe circle, the white mark within it",
    async (file) => {
      const page = await browser!.newPage();
      const data = readFileSync(join(dist, file)).toString("base64");
      const found = await page.evaluate(async (base64) => {
        const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
        const image = await createImageBitmap(blob);
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext("2d")!;
        context.drawImage(image, 0, 0);
        const { data: pixels, width, height } = context.getImageData(0, 0, image.width, image.height);
        let whiteOutside = 0;
        let otherOutside = 0;
        let whiteInside = 0;
        const radius = 0.4 * width;
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const i = 4 * (y * width + x);
            const [r, g, b, a] = [pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]];
            const white = r > 200 && g > 200 && b > 200;
            const inside = Math.hypot(x + 0.5 - width / 2, y + 0.5 - height / 2) <= radius;
            if (inside && white) whiteInside++;
            if (!inside && white) whiteOutside++;
            if (!inside && !white && (a !== 255 || r !== 0xe8 || g !== 0x62 || b !== 0x1a)) otherOutside++;
          }
        }
        return { whiteOutside, otherOutside, whiteInside: whiteInside > 0.05 * width * height };
      }, data);
      await page.close();
      expect(found).toEqual({ whiteOutside: 0, otherOutside: 0, whiteInside: true });
    },
  );
});

describe.skipIf(skipServerSuite)("the worker's files from the server", () => {
  let server: PitchwellServer;

  beforeAll(async () => {
    server = await startPitchwellServer({ distDir: dist });
  });

  afterAll(async () => {
    await server?.stop();
  });

  const library = /define\(\["\.\/(workbox-[\w-]+)"\]/.exec(readFileSync(join(dist, "sw.js"), "utf8"))?.[1];

  it.each([
    ["/sw.js", "text/javascript"],
    [`/${library}.js`, "text/javascript"],
    ["/registerSW.js", "text/javascript"],
    ["/manifest.webmanifest", "application/manifest+json"],
    ["/favicon.ico", "image/x-icon"],
    ["/pwa-512.png", "image/png"],
    ["/placeholder.svg", "image/svg+xml"],
    ["/robots.txt", "text/plain"],
  ])("serves %s as %s", async (path, type) => {
    const response = await fetch(server.url(path));
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")?.split(";")[0]).toBe(type);
    expect(Buffer.from(await response.arrayBuffer()).equals(readFileSync(join(dist, path)))).toBe(true);
  });
});
