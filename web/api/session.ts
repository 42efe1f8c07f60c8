// The client's record of who is logged in, observable so that the shell re-renders on change.
import { apiClient, type ApiClient } from "./client";

export interface SessionSnapshot {
  readonly loggedIn: boolean;
  readonly username: string | null;
  readonly checked: boolean;
}

type SessionListener = (snapshot: SessionSnapshot) => void;

export interface SessionState extends SessionSnapshot {
  /** Asks the server who is logged in; never fails: any failure means logged out. */
  refresh(): Promise<void>;
  /** Logs out; on failure the state is kept and the failure goes back to the caller. */
  logout(): Promise<void>;
  /** The current values as one immutable record, replaced on every change. */
  snapshot(): SessionSnapshot;
  /** Calls the listener after every change; returns the function that unsubscribes it. */
  subscribe(listener: SessionListener): () => void;
}

const notChecked: SessionSnapshot = Object.freeze({ loggedIn: false, username: null, checked: false });

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** Creates the record and starts the first session check at once; nobody waits for it. */
export function createSessionState(
  api: Pick<ApiClient, "apiSession" | "apiLogout"> = apiClient,
): SessionState {
  let current = notChecked;
  const listeners = new Set<SessionListener>();

  const apply = (next: SessionSnapshot): void => {
    if (
      next.loggedIn === current.loggedIn &&
      next.username === current.username &&
      next.checked === current.checked
    ) {
      return;
    }
    current = Object.freeze({ ...next });
    for (const listener of [...listeners]) listener(current);
  };

  const refresh = async (): Promise<void> => {
    let next: SessionSnapshot;
    try {
      const answer = await api.apiSession();
      // The name is kept whatever loggedIn says; screens show it only while logged in.
      next = { loggedIn: answer.loggedIn === true, username: nonEmptyText(answer.username), checked: true };
    } catch {
      next = { loggedIn: false, username: null, checked: true };
    }
    apply(next);
  };

  const logout = async (): Promise<void> => {
    await api.apiLogout();
    apply({ ...current, loggedIn: false, username: null });
  };

  const state: SessionState = {
    get loggedIn() {
      return current.loggedIn;
    },
    get username() {
      return current.username;
    },
    get checked() {
      return current.checked;
    },
    refresh,
    logout,
    snapshot: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
  void refresh();
  return state;
}
