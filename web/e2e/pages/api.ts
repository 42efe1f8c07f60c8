// The real API client and session record on the page's own origin, driven by the test.
import { apiClient, ApiError, createSessionState, type ApiClient, type SessionSnapshot } from "../../api";

/** An operation's outcome as plain data, so that it crosses into the test. */
export type CallOutcome = { ok: true; value: unknown } | { ok: false; error: string; message: string };

type Operation = keyof ApiClient;

declare global {
  interface Window {
    callApi(operation: Operation, ...args: unknown[]): Promise<CallOutcome>;
    sessionSnapshot(): SessionSnapshot;
    refreshSession(): Promise<SessionSnapshot>;
    logOut(): Promise<CallOutcome>;
  }
}

const session = createSessionState();

async function outcome(run: () => Promise<unknown>): Promise<CallOutcome> {
  try {
    return { ok: true, value: await run() };
  } catch (failure) {
    const error = failure instanceof ApiError ? "ApiError" : String((failure as Error).name);
    return { ok: false, error, message: (failure as Error).message };
  }
}

window.callApi = (operation, ...args) =>
  outcome(() => (apiClient[operation] as (...a: unknown[]) => Promise<unknown>)(...args));
window.sessionSnapshot = () => session.snapshot();
window.refreshSession = async () => {
  await session.refresh();
  return session.snapshot();
};
window.logOut = () => outcome(() => session.logout());
