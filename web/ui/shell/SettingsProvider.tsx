// The logged-in user's settings, read at every change of the login state and whenever the shell
// asks, and saved by the settings screen; the one copy every screen reads.
import type { ComponentChildren } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { defaultDailyGoal, type UserSettings } from "../../api";
import type { NoteNomenclature } from "../../music";
import { useApi } from "./apiContext";
import { providedContext } from "./providedContext";
import { useSession } from "./SessionProvider";

/** The settings as the screens apply them: the user's as last read or saved, their defaults where there are none. */
export interface SettingsInForce {
  readonly noteNomenclature: NoteNomenclature;
  readonly initialLevel: number;
  /** A scored limit and a countdown only for a logged-in user whose settings are read. */
  readonly iterationsPerLevel: number | null;
  readonly responseTimeSeconds: number | null;
  /** The default goal until a logged-in user's settings are read. */
  readonly dailyGoal: number;
}

export interface SettingsValue extends SettingsInForce {
  /**
   * The session is known and, for a logged-in user, the first read of the settings has ended (kept or
   * failed): until then a run would start with settings about to change under it.
   */
  readonly settled: boolean;
  /** Counts every settings read or save kept and every logout: the training screen starts anew on each. */
  readonly revision: number;
  /** Reads them from the server; what is read is kept only while a user is logged in. */
  reload(): Promise<UserSettings>;
  /** Saves them on the server, then keeps them. */
  save(settings: UserSettings): Promise<void>;
}

export const [SettingsContext, useSettings] = providedContext<SettingsValue>("the settings");

/** How long Start waits for a logged-in user's settings before it is offered with those in force. */
export const settingsPatienceMs = 3000;

function settingsInForce(settings: UserSettings | null, loggedIn: boolean): SettingsInForce {
  const scored = loggedIn ? settings : null;
  return {
    noteNomenclature: settings?.noteNomenclature ?? "latin",
    initialLevel: settings?.defaultLevel ?? 1,
    iterationsPerLevel: scored?.iterationsPerLevel ?? null,
    responseTimeSeconds: scored?.responseTimeSeconds ?? null,
    dailyGoal: scored?.dailyGoal ?? defaultDailyGoal,
  };
}

export function SettingsProvider({ children }: { children: ComponentChildren }) {
  const api = useApi();
  const { loggedIn, checked } = useSession();
  const [settings, setSettings] = useState<UserSettings | null>(null);
  const [revision, setRevision] = useState(0);
  // The login state whose settings are settled: a change of login unsettles them until it is handled.
  const [settledFor, setSettledFor] = useState<boolean | null>(null);

  // Answers are applied in arrival order, but one that arrives after its user logged out is dropped.
  const loggedInNow = useRef(loggedIn);
  loggedInNow.current = loggedIn;

  const keep = useCallback((next: UserSettings) => {
    if (!loggedInNow.current) return;
    setSettings(next);
    setRevision((n) => n + 1);
  }, []);

  const reload = useCallback(() => {
    const read = api.apiGetSettings();
    read.then(keep, () => undefined);
    return read;
  }, [api, keep]);

  const save = useCallback(
    async (next: UserSettings) => {
      await api.apiPutSettings(next);
      keep(next);
    },
    [api, keep],
  );

  // At creation and at every change of the login state.
  useEffect(() => {
    if (loggedIn) {
      const settle = () => {
        if (loggedInNow.current) setSettledFor(true);
      };
      // A read that does not answer does not keep Start away for ever: the settings in force are used
      // meanwhile, and the screen starts anew when the read arrives.
      const patience = setTimeout(settle, settingsPatienceMs);
      reload()
        .catch(() => {
          if (loggedInNow.current) setSettings(null);
        })
        .finally(settle);
      return () => clearTimeout(patience);
    } else {
      setSettings(null);
      setRevision((n) => n + 1);
      setSettledFor(false);
    }
  }, [loggedIn, reload]);

  const settled = checked && settledFor === loggedIn;
  const value = useMemo(
    () => ({ ...settingsInForce(settings, loggedIn), settled, revision, reload, save }),
    [settings, loggedIn, settled, revision, reload, save],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}
