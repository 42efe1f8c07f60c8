import { renderHook, act } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { createSessionState, type SessionSnapshot } from "./session";
import type { SessionAnswer } from "./types";
import { ApiError } from "./types";
import { useSessionState } from "./useSessionState";

/** A promise settled from outside, to control when the server "answers". */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function snapshotOf(state: SessionSnapshot): SessionSnapshot {
  return { loggedIn: state.loggedIn, username: state.username, checked: state.checked };
}

function sessionAnswering(...answers: Array<() => Promise<SessionAnswer>>) {
  let sessionCalls = 0;
  let logoutResult: () => Promise<void> = () => Promise.resolve();
  const api = {
    apiSession: () => answers[Math.min(sessionCalls++, answers.length - 1)](),
    apiLogout: () => logoutResult(),
  };
  return {
    api,
    sessionCalls: () => sessionCalls,
    failLogout: (error: Error) => (logoutResult = () => Promise.reject(error)),
  };
}

describe("SessionState", () => {
  it("starts unchecked and checks the session once by itself", async () => {
    const answer = deferred<SessionAnswer>();
    const fake = sessionAnswering(() => answer.promise);
    const session = createSessionState(fake.api);

    expect(snapshotOf(session)).toEqual({ loggedIn: false, username: null, checked: false });
    expect(fake.sessionCalls()).toBe(1);
    answer.resolve({ loggedIn: true, username: "anna" });
    await flush();
    expect(snapshotOf(session)).toEqual({ loggedIn: true, username: "anna", checked: true });
  });

  it.each<[string, () => Promise<SessionAnswer>, SessionSnapshot]>([
    [
      "logged in without a name",
      async () => ({ loggedIn: true }),
      { loggedIn: true, username: null, checked: true },
    ],
    [
      "an empty name",
      async () => ({ loggedIn: true, username: "" }),
      { loggedIn: true, username: null, checked: true },
    ],
    [
      "a name while logged out",
      async () => ({ loggedIn: false, username: "bo" }),
      { loggedIn: false, username: "bo", checked: true },
    ],
    [
      "loggedIn that is not true",
      async () => ({ loggedIn: "yes" }) as unknown as SessionAnswer,
      { loggedIn: false, username: null, checked: true },
    ],
    [
      "a null answer",
      async () => null as unknown as SessionAnswer,
      { loggedIn: false, username: null, checked: true },
    ],
    [
      "a refused check",
      () => Promise.reject(new ApiError("Request failed (500)")),
      { loggedIn: false, username: null, checked: true },
    ],
    [
      "an unreachable server",
      () => Promise.reject(new TypeError("Failed to fetch")),
      { loggedIn: false, username: null, checked: true },
    ],
  ])("turns %s into the record", async (_case, answer, expected) => {
    const session = createSessionState(sessionAnswering(answer).api);
    await flush();
    expect(snapshotOf(session)).toEqual(expected);
  });

  it("logs out after a failing refresh and stays checked", async () => {
    const fake = sessionAnswering(
      async () => ({ loggedIn: true, username: "anna" }),
      () => Promise.reject(new TypeError("Failed to fetch")),
    );
    const session = createSessionState(fake.api);
    await flush();
    await expect(session.refresh()).resolves.toBeUndefined();
    expect(snapshotOf(session)).toEqual({ loggedIn: false, username: null, checked: true });
  });

  it("clears the user on logout, and keeps everything when logout fails", async () => {
    const fake = sessionAnswering(async () => ({ loggedIn: true, username: "anna" }));
    const session = createSessionState(fake.api);
    await flush();

    const refused = new ApiError("Not logged in");
    fake.failLogout(refused);
    await expect(session.logout()).rejects.toBe(refused);
    expect(snapshotOf(session)).toEqual({ loggedIn: true, username: "anna", checked: true });

    fake.api.apiLogout = () => Promise.resolve();
    await session.logout();
    expect(snapshotOf(session)).toEqual({ loggedIn: false, username: null, checked: true });
  });

  it("tells subscribers of each change until they unsubscribe", async () => {
    const fake = sessionAnswering(async () => ({ loggedIn: true, username: "anna" }));
    const session = createSessionState(fake.api);
    const seen: SessionSnapshot[] = [];
    const unsubscribe = session.subscribe((snapshot) => seen.push(snapshot));
    await flush();
    await session.refresh(); // same answer: nothing changed, nobody is told
    unsubscribe();
    await session.logout();

    expect(seen).toEqual([{ loggedIn: true, username: "anna", checked: true }]);
    expect(session.snapshot()).toEqual({ loggedIn: false, username: null, checked: true });
  });

  it("re-renders a component through the hook", async () => {
    const answer = deferred<SessionAnswer>();
    const session = createSessionState(sessionAnswering(() => answer.promise).api);
    const { result } = renderHook(() => useSessionState(session));
    expect(result.current.checked).toBe(false);

    await act(async () => {
      answer.resolve({ loggedIn: true, username: "anna" });
      await flush();
    });
    expect(result.current).toEqual({ loggedIn: true, username: "anna", checked: true });
  });
});
