// The one road to the local server: same origin, cookies always, JSON both ways.
import { ApiError } from "./types";

export type HttpMethod = "GET" | "POST" | "PUT";

export type FetchFn = (path: string, init: RequestInit) => Promise<Response>;

/** Looked up at each call so that a fetch replaced later (tests, polyfills) is the one used. */
export const browserFetch: FetchFn = (path, init) => globalThis.fetch(path, init);

/**
 * Sends one request and hands back the parsed JSON answer. A refused request fails with an
 * `ApiError`; a success whose body is not JSON fails with the parser's error; a network failure
 * propagates as it is. The answer is not validated here: callers read only the fields they need.
 */
export async function apiRequest<T = unknown>(
  path: string,
  method: HttpMethod = "GET",
  body?: unknown,
  fetchFn: FetchFn = browserFetch,
): Promise<T> {
  const init: RequestInit = {
    method,
    credentials: "include",
    // Sent on bodiless requests too: the server accepts only JSON requests.
    headers: { "Content-Type": "application/json" },
  };
  if (body !== undefined) init.body = JSON.stringify(body);
  const response = await fetchFn(path, init);
  if (response.ok) return (await response.json()) as T;
  throw new ApiError(await failureMessage(response));
}

async function failureMessage(response: Response): Promise<string> {
  try {
    const parsed: unknown = JSON.parse(await response.text());
    if (typeof parsed === "object" && parsed !== null && "error" in parsed) {
      const { error } = parsed;
      if (typeof error === "string" && error !== "") return error;
    }
  } catch {
    // No body, an unreadable one, or not JSON: the status is all there is to say.
  }
  return `Request failed (${response.status})`;
}
