// Who is logged in, for every screen; the record is made from the API client unless one is given.
import type { ComponentChildren } from "preact";
import { useMemo, useState } from "preact/hooks";
import { createSessionState, useSessionState, type SessionSnapshot, type SessionState } from "../../api";
import { useApi } from "./apiContext";
import { providedContext } from "./providedContext";

export interface SessionValue extends SessionSnapshot, Pick<SessionState, "refresh" | "logout"> {}

export const [SessionContext, useSession] = providedContext<SessionValue>("the session");

export interface SessionProviderProps {
  /** Made from the API client when not given; its first session check starts at once. */
  session?: SessionState;
  children: ComponentChildren;
}

export function SessionProvider({ session: given, children }: SessionProviderProps) {
  const api = useApi();
  const [session] = useState(() => given ?? createSessionState(api));
  const snapshot = useSessionState(session);
  const value = useMemo(
    () => ({ ...snapshot, refresh: session.refresh, logout: session.logout }),
    [snapshot, session],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
