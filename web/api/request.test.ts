import { describe, expect, it } from "vitest";
import { apiRequest, type FetchFn } from "./request";
import { ApiError } from "./types";

interface Call {
  path: string;
  init: RequestInit;
}

/** A fetch that records each call and answers with the given status and body text. */
function fakeFetch(status: number, body: string | null): { fetchFn: FetchFn; calls: Call[] } {
  const calls: Call[] = [];
  const fetchFn: FetchFn = async (path, init) => {
    calls.push({ path, init });
    return new Response(body, { status });
  };
  return { fetchFn, calls };
}

describe("apiRequest", () => {
  it("sends JSON with cookies and the content type, also without a body", async () => {
    const { fetchFn, calls } = fakeFetch(200, '{"ok":true}');
    await expect(apiRequest("/api/auth/session", undefined, undefined, fetchFn)).resolves.toEqual({
      ok: true,
    });
    await apiRequest("/api/settings", "PUT", { a: 1, b: "x" }, fetchFn);

    expect(calls.map((c) => [c.path, c.init.method, c.init.credentials, c.init.body])).toEqual([
      ["/api/auth/session", "GET", "include", undefined],
      ["/api/settings", "PUT", "include", '{"a":1,"b":"x"}'],
    ]);
    for (const { init } of calls) {
      expect(new Headers(init.headers).get("Content-Type")).toBe("application/json");
    }
  });

  it.each([
    {
      status: 401,
      body: '{"error":"Invalid username or password"}',
      message: "Invalid username or password",
    },
    { status: 409, body: '{"error":"Username taken","detail":1}', message: "Username taken" },
    { status: 500, body: "", message: "Request failed (500)" },
    { status: 502, body: null, message: "Request failed (502)" },
    { status: 503, body: "<html>Bad Gateway</html>", message: "Request failed (503)" },
    { status: 400, body: '{"error":""}', message: "Request failed (400)" },
    { status: 400, body: '{"error":42}', message: "Request failed (400)" },
    { status: 404, body: '["error"]', message: "Request failed (404)" },
    { status: 403, body: "null", message: "Request failed (403)" },
    { status: 302, body: '{"ok":true}', message: "Request failed (302)" },
  ])("fails a $status answer of $body with “$message”", async ({ status, body, message }) => {
    const { fetchFn } = fakeFetch(status, body);
    const failure = apiRequest("/api/auth/login", "POST", { username: "a" }, fetchFn);
    await expect(failure).rejects.toBeInstanceOf(ApiError);
    await expect(failure).rejects.toThrow(new ApiError(message));
  });

  it("fails a success whose body is not JSON with the parser's own error", async () => {
    const { fetchFn } = fakeFetch(200, "not json");
    const failure = apiRequest("/api/results", "GET", undefined, fetchFn);
    await expect(failure).rejects.toBeInstanceOf(SyntaxError);
    await expect(failure).rejects.not.toBeInstanceOf(ApiError);
  });

  it("lets a network failure through unchanged", async () => {
    const offline = new TypeError("Failed to fetch");
    const fetchFn: FetchFn = () => Promise.reject(offline);
    await expect(apiRequest("/api/auth/session", "GET", undefined, fetchFn)).rejects.toBe(offline);
  });
});
