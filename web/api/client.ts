// The eight server operations, bundled so that the engine and the screens can be handed a fake.
import { apiRequest, browserFetch, type FetchFn } from "./request";
import type { ExerciseResult, ProgressReport, SessionAnswer, UserSettings } from "./types";

export interface ApiClient {
  apiRegister(username: string, password: string): Promise<void>;
  apiLogin(username: string, password: string): Promise<void>;
  apiLogout(): Promise<void>;
  apiSession(): Promise<SessionAnswer>;
  apiGetSettings(): Promise<UserSettings>;
  apiPutSettings(settings: UserSettings): Promise<void>;
  apiPostResult(result: ExerciseResult): Promise<void>;
  apiGetResults(): Promise<ProgressReport>;
}

/** Exactly the four settings fields in their order, whatever else the caller's record carries. */
function settingsBody(settings: UserSettings): UserSettings {
  const { defaultLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature } = settings;
  return { defaultLevel, iterationsPerLevel, responseTimeSeconds, noteNomenclature };
}

/** The result's fields in their order; the response time only when the note had started. */
function resultBody(result: ExerciseResult): ExerciseResult {
  const { level, lesson, note, correct, timedOut, attempts, responseTimeMs, octaves, key, mode } = result;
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
  };
}

/** The client the application uses: the web view's own fetch on the page's origin. */
export const apiClient: ApiClient = createApiClient();

export const {
  apiRegister,
  apiLogin,
  apiLogout,
  apiSession,
  apiGetSettings,
  apiPutSettings,
  apiPostResult,
  apiGetResults,
} = apiClient;
