// What an end-to-end suite needs besides Chromium, and what happens when a part is not there.
//
//   describe.skipIf(skipWithout(serverMissing()))("…", () => { … });
//
// On a developer's tree a missing part skips the suite with a warning. Under `make test`
// (scripts/test-all sets PITCHWELL_REQUIRE_E2E=1) and with CI=true it is an error naming the part:
// a run that drove nothing must not come out green.
import { pitchwellServerBuilt, pitchwellServerPath } from "./pitchwellServer";

function e2eRequired(env: NodeJS.ProcessEnv = process.env): boolean {
  return env.CI === "true" || env.PITCHWELL_REQUIRE_E2E === "1";
}

/** The local server program, when it has not been built. */
export function serverMissing(): string[] {
  return pitchwellServerBuilt() ? [] : [`pitchwell-server (${pitchwellServerPath()}: run make native)`];
}

/** Whether a suite that needs `missing` is to be skipped; throws where skipping is not allowed. */
export function skipWithout(missing: readonly string[], env: NodeJS.ProcessEnv = process.env): boolean {
  if (missing.length === 0) return false;
  const what = `end-to-end tests need ${missing.join(", ")}`;
  if (e2eRequired(env)) throw new Error(`${what}; under make test and CI a missing part fails the run`);
  console.warn(`skipped: ${what}`);
  return true;
}
