import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { breakpointQueries } from "./breakpoints";

const stylesDir = dirname(fileURLToPath(import.meta.url));
const uiDir = join(stylesDir, "..");

const styleSheets = (readdirSync(uiDir, { recursive: true }) as string[])
  .filter((name) => name.endsWith(".css"))
  .map((name) => ({ name, text: readFileSync(join(uiDir, name), "utf8") }));

const camel = (name: string) => name.replace(/-([a-z])/g, (_, letter: string) => letter.toUpperCase());

describe("breakpoints", () => {
  it("names the same queries in the style sheets as in the scripts", () => {
    const css = readFileSync(join(stylesDir, "breakpoints.css"), "utf8");
    const named = Object.fromEntries(
      [...css.matchAll(/@custom-media\s+--([a-z-]+)\s+([^;]+);/g)].map(([, name, query]) => [
        camel(name),
        query.trim(),
      ]),
    );
    expect(named).toEqual(breakpointQueries);
  });

  it("is the only place a style sheet gives a window width, and imported wherever one is named", () => {
    const faults: string[] = [];
    for (const { name, text } of styleSheets) {
      if (name === join("styles", "breakpoints.css")) continue;
      for (const [query] of text.matchAll(/@media[^{]*\b(?:min|max)-width[^{]*/g))
        faults.push(`${name}: ${query.trim()}`);
      const importsThem = /@import\s+["'][./]*(?:styles\/)?breakpoints\.css["']/.test(text);
      if (/@media[^{]*\(--/.test(text) && !importsThem)
        faults.push(`${name}: names a breakpoint without importing them`);
    }
    expect(faults).toEqual([]);
  });
});
