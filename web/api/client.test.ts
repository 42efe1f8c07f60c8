import { describe, expect, it } from "vitest";
import { createApiClient, localTimeZoneOffset, type ApiClient } from "./client";
import type { FetchFn } from "./request";
import type { ExerciseResult, UserSettings } from "./types";

interface Call {
  path: string;
  method: string | undefined;
  body: string | undefined;
}

function recordingClient(answer = "{}"): { api: ApiClient; calls: Call[] } {
  const calls: Call[] = [];
  const fetchFn: FetchFn = async (path, init) => {
    calls.push({ path, method: init.method, body: init.body as string | undefined });
    return new Response(answer, { status: 200 });
  };
  return { api: createApiClient(fetchFn), calls };
}

const settings: UserSettings = {
  defaultLevel: 3,
  iterationsPerLevel: 20,
  responseTimeSeconds: 8,
  noteNomenclature: "latinMono",
};

const result: ExerciseResult = {
  level: 2,
  lesson: 4,
  note: "HighDo",
  correct: false,
  timedOut: true,
  attempts: 1,
  responseTimeMs: 5000,
  octaves: "3",
  key: "F#",
  mode: "minor",
};

describe("ApiClient operations", () => {
  it.each<[string, (api: ApiClient) => Promise<unknown>, string, string, string | undefined]>([
    [
      "apiRegister",
      (api) => api.apiRegister("anna", " pw "),
      "POST",
      "/api/auth/register",
      '{"username":"anna","password":" pw "}',
    ],
    [
      "apiLogin",
      (api) => api.apiLogin("bo", "secret"),
      "POST",
      "/api/auth/login",
      '{"username":"bo","password":"secret"}',
    ],
    ["apiLogout", (api) => api.apiLogout(), "POST", "/api/auth/logout", undefined],
    ["apiSession", (api) => api.apiSession(), "GET", "/api/auth/session", undefined],
    ["apiGetSettings", (api) => api.apiGetSettings(), "GET", "/api/settings", undefined],
    [
      "apiPutSettings",
      (api) => api.apiPutSettings(settings),
      "PUT",
      "/api/settings",
      '{"defaultLevel":3,"iterationsPerLevel":20,"responseTimeSeconds":8,"noteNomenclature":"latinMono"}',
    ],
    [
      "apiPostResult",
      (api) => api.apiPostResult(result),
      "POST",
      "/api/results",
      '{"level":2,"lesson":4,"note":"HighDo","correct":false,"timedOut":true,"attempts":1,' +
        '"responseTimeMs":5000,"octaves":"3","key":"F#","mode":"minor"}',
    ],
    ["apiGetResults", (api) => api.apiGetResults(), "GET", "/api/results", undefined],
    [
      "apiGetDaily",
      (api) => api.apiGetDaily(180, -330),
      "GET",
      "/api/results/daily?days=180&tzOffset=-330",
      undefined,
    ],
    [
      "apiGetConfusion",
      (api) => api.apiGetConfusion("dominant7", 4),
      "GET",
      "/api/results/confusion?mode=dominant7&lesson=4",
      undefined,
    ],
    [
      "apiGetConfusion",
      (api) => api.apiGetConfusion("minor", null),
      "GET",
      "/api/results/confusion?mode=minor",
      undefined,
    ],
    [
      "apiPostResult",
      (api) => api.apiPostResult({ ...result, wrongAnswers: ["Si", "Re"] }),
      "POST",
      "/api/results",
      '{"level":2,"lesson":4,"note":"HighDo","correct":false,"timedOut":true,"attempts":1,' +
        '"responseTimeMs":5000,"octaves":"3","key":"F#","mode":"minor","wrongAnswers":["Si","Re"]}',
    ],
    [
      "apiPutSettings",
      (api) => api.apiPutSettings({ ...settings, dailyGoal: 0 }),
      "PUT",
      "/api/settings",
      '{"defaultLevel":3,"iterationsPerLevel":20,"responseTimeSeconds":8,"noteNomenclature":"latinMono","dailyGoal":0}',
    ],
    [
      "apiImportResults",
      (api) => api.apiImportResults({ format: "pitchwell-results", version: 1, results: [] }),
      "POST",
      "/api/results/import",
      '{"format":"pitchwell-results","version":1,"results":[]}',
    ],
  ])("%s sends %s %s with its exact body", async (_name, operation, method, path, body) => {
    const { api, calls } = recordingClient();
    await operation(api);
    expect(calls).toEqual([{ path, method, body }]);
  });

  it("sends only the record's own fields, and no response time before the note started", async () => {
    const { api, calls } = recordingClient();
    const { responseTimeMs: _dropped, ...unplayed } = result;
    await api.apiPostResult({ ...unplayed, octaves: "all", extra: "x" } as ExerciseResult);
    await api.apiPutSettings({ ...settings, loading: true } as UserSettings);

    expect(calls.map((c) => c.body)).toEqual([
      '{"level":2,"lesson":4,"note":"HighDo","correct":false,"timedOut":true,"attempts":1,' +
        '"octaves":"all","key":"F#","mode":"minor"}',
      '{"defaultLevel":3,"iterationsPerLevel":20,"responseTimeSeconds":8,"noteNomenclature":"latinMono"}',
    ]);
  });

  it("hands back the parsed answers of the reading operations", async () => {
    const report = {
      summary: [{ level: 1, successPercentage: 90 }],
      summaryByMode: [],
      summaryByLesson: [],
      recent: [],
    };
    await expect(recordingClient(JSON.stringify(report)).api.apiGetResults()).resolves.toEqual(report);
    await expect(recordingClient(JSON.stringify(settings)).api.apiGetSettings()).resolves.toEqual(settings);
  });

  it.each([330, -300, 0])("sends the local offset %i as minutes east of UTC, never -0", (offset) => {
    // The browser's getTimezoneOffset counts minutes west of UTC.
    const date = { getTimezoneOffset: () => -offset } as Date;
    expect(Object.is(localTimeZoneOffset(date), offset)).toBe(true);
  });

  it("fails an operation whose success answer has no JSON body", async () => {
    await expect(recordingClient("").api.apiLogout()).rejects.toBeInstanceOf(SyntaxError);
  });
});
