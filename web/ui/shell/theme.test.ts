import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { startTheme, type ThemeEnvironment } from "./theme";

type Stored = string | null | "throws";
type Preference = boolean | "throws";

function environment(stored: Stored, prefersDark: Preference): ThemeEnvironment {
  return {
    read: () => {
      if (stored === "throws") throw new Error("storage unavailable");
      return stored;
    },
    write: () => undefined,
    prefersDark: () => {
      if (prefersDark === "throws") throw new Error("no media queries");
      return prefersDark;
    },
  };
}

/** Runs the document's inline head script against a fake storage and media query. */
function headScriptIsDark(stored: Stored, prefersDark: Preference): boolean {
  const html = readFileSync(join(__dirname, "../../index.html"), "utf8");
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)?.[1];
  if (!script) throw new Error("no inline script in index.html");
  const classes = new Set<string>();
  const localStorage = {
    getItem: () => {
      if (stored === "throws") throw new Error("storage unavailable");
      return stored;
    },
  };
  const window = {
    matchMedia: () => {
      if (prefersDark === "throws") throw new Error("no media queries");
      return { matches: prefersDark };
    },
  };
  const document = { documentElement: { classList: { add: (c: string) => classes.add(c) } } };
  new Function("localStorage", "window", "document", script)(localStorage, window, document);
  return classes.has("dark");
}

const storedValues: Stored[] = ["light", "dark", "blue", "", null, "throws"];
const preferences: Preference[] = [true, false, "throws"];
const cases = storedValues.flatMap((stored) => preferences.map((p) => [stored, p] as const));

describe("the theme", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["blue", true, "dark"],
    [null, false, "light"],
    ["throws", true, "dark"],
    [null, "throws", "light"],
  ] as const)("starts from stored %s with a dark preference %s as %s", (stored, prefersDark, mode) => {
    expect(startTheme(environment(stored, prefersDark))).toBe(mode);
  });

  it.each(cases)("paints stored %s, dark preference %s, as the client then starts", (stored, prefersDark) => {
    const expected = startTheme(environment(stored, prefersDark)) === "dark";
    expect(headScriptIsDark(stored, prefersDark)).toBe(expected);
  });
});
