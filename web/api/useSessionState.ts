// Re-renders the calling component whenever the session record changes.
import { useEffect, useState } from "preact/hooks";
import type { SessionSnapshot, SessionState } from "./session";

export function useSessionState(session: SessionState): SessionSnapshot {
  const [snapshot, setSnapshot] = useState(() => session.snapshot());
  useEffect(() => {
    // A change between the first render and this effect would otherwise be missed.
    setSnapshot(session.snapshot());
    return session.subscribe(setSnapshot);
  }, [session]);
  return snapshot;
}
