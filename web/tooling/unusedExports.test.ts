// @vitest-environment node
// Every export is imported somewhere: knip reads the client from its entry points (knip.jsonc), and
// what it finds unreachable (an export, an exported type, a whole file) is listed here as a failure.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const webDir = join(import.meta.dirname, "..");
const knip = join(webDir, "node_modules", "knip", "bin", "knip.js");

interface Named {
  name: string;
  line: number;
}

interface KnipReport {
  issues: { file: string; exports: Named[]; types: Named[]; files: unknown[] }[];
}

// The report comes back as JSON whatever it finds; the test, not knip's exit status, decides.
const knipArgs = ["--no-progress", "--reporter", "json", "--no-exit-code"];
const checked = "exports,types,nsExports,nsTypes,duplicates,files";

function unusedNames(): string[] {
  const output = execFileSync(process.execPath, [knip, ...knipArgs, "--include", checked], {
    cwd: webDir,
    encoding: "utf8",
    maxBuffer: 16 * 1024 * 1024,
  });
  const report = JSON.parse(output) as KnipReport;
  return report.issues.flatMap(({ file, exports, types, files }) => [
    ...(files.length > 0 ? [`${file}: the whole file`] : []),
    ...[...exports, ...types].map(({ name, line }) => `${file}:${line} ${name}`),
  ]);
}

describe("the client's exports", () => {
  it("are each imported somewhere", { timeout: 60_000 }, () => {
    expect(unusedNames()).toEqual([]);
  });
});
