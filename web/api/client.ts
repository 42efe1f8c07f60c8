// The server operations, bundled so that the engine and the screens can be handed a fake.
import type { Mode } from "../shared/musicTypes";
import { apiRequest, browserFetch, type FetchFn } from "./request";
import type {
  ConfusionReport,
  DailyReport,
  ExerciseResult,
  ExportFormat,
  ImportOutcome,
  ProgressReport,
  SessionAnswer,
  UserSettings,
} from "./types";

export interface ApiClient {
  apiRegister(username: string, password: string): Promise<void>;
  apiLogin(username: string, password: string): Promise<void>;
  apiLogout(): Promise<void>;
  apiSession(): Promise<SessionAnswer>;
  apiGetSettings(): Promise<UserSettings>;
  apiPutSettings(settings: UserSettings): Promise<void>;
  apiPostResult(result: ExerciseResult): Promise<void>;
  apiGetResults(): Promise<ProgressReport>;
  /** Per-day figures of the last `days` local days; `tzOffset` is the minutes to add to UTC for local time. */
  apiGetDaily(days: number, tzOffset: number): Promise<DailyReport>;
  /** What each degree of the mode, or of one of its lessons, is heard as. */
  apiGetConfusion(mode: Mode, lesson: number | null): Promise<ConfusionReport>;
  /** Merges an exported document into the user's results; the server validates it. */
  apiImportResults(document: unknown): Promise<ImportOutcome>;
}

/** The largest import the server takes; the client checks it before reading the file. */
export const importLimitBytes = 10 * 1024 * 1024;

/** Where a download of every recorded answer comes from; a plain link, so the browser saves it. */
export function resultsExportPath(format: ExportFormat): string {
  return `/api/results/export?format=${format}`;
}

/** The offset the daily figures need: minutes to add to UTC to get the local time, now. */
export function localTimeZoneOffset(now: Date = new Date()): number {
  // getTimezoneOffset counts the other way round; `|| 0` turns UTC's -0 into 0.
  return -now.getTimezoneOffset() || 0;
}

/** Exactly the settings fields in their order, whatever else the caller's record carries. */
function settingsBody(settings: UserSettings): UserSettings {
  const { defaultLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature, dailyGoal } = settings;
  return {
    defaultLevel,
    iterationsPerLevel,
    responseTimeSeconds,
    noteNomenclature,
    ...(dailyGoal === undefined ? {} : { dailyGoal }),
  };
}

/** The result's fields in their order; the response time only when the note had started. */
function resultBody(result: ExerciseResult): ExerciseResult {
  const {
    level,
    lesson,
    note,
    correct,
    timedOut,
    attempts,
    responseTimeMs,
    octaves,
    key,
    mode,
    wrongAnswers,
  } = result;
  return {
    level,
    lesson,
    note,
    correct,
    timedOut,
    attempts,
    ...(responseTimeMs === undefined ? {} : { responseTimeMs }),
    octaves,
    key,
    mode,
    ...(wrongAnswers === undefined ? {} : { wrongAnswers }),
  };
}

export function createApiClient(fetchFn: FetchFn = browserFetch): ApiClient {
  // Operations whose answer carries nothing the client reads still need a JSON body to succeed.
  const send = async (path: string, method: "POST" | "PUT", body?: unknown): Promise<void> => {
    await apiRequest(path, method, body, fetchFn);
  };
  return {
    apiRegister: (username, password) => send("/api/auth/register", "POST", { username, password }),
    apiLogin: (username, password) => send("/api/auth/login", "POST", { username, password }),
    apiLogout: () => send("/api/auth/logout", "POST"),
    apiSession: () => apiRequest<SessionAnswer>("/api/auth/session", "GET", undefined, fetchFn),
    apiGetSettings: () => apiRequest<UserSettings>("/api/settings", "GET", undefined, fetchFn),
    apiPutSettings: (settings) => send("/api/settings", "PUT", settingsBody(settings)),
    apiPostResult: (result) => send("/api/results", "POST", resultBody(result)),
    apiGetResults: () => apiRequest<ProgressReport>("/api/results", "GET", undefined, fetchFn),
    apiGetDaily: (days, tzOffset) => {
      const query = new URLSearchParams({ days: String(days), tzOffset: String(tzOffset) });
      return apiRequest<DailyReport>(`/api/results/daily?${query}`, "GET", undefined, fetchFn);
    },
    apiGetConfusion: (mode, lesson) => {
      const query = new URLSearchParams({ mode, ...(lesson === null ? {} : { lesson: String(lesson) }) });
      return apiRequest<ConfusionReport>(`/api/results/confusion?${query}`, "GET", undefined, fetchFn);
    },
    apiImportResults: (document) =>
      apiRequest<ImportOutcome>("/api/results/import", "POST", document, fetchFn),
  };
}

/** The client the application uses: the web view's own fetch on the page's origin. */
export const apiClient: ApiClient = createApiClient();
