// A screen under test reads the API client, the session and the settings from the shell's providers,
// given here the values the test names; an operation the test did not give fails when called.
import type { ComponentChildren } from "preact";
import type { ApiClient } from "../../../api";
import { ApiContext } from "../apiContext";
import { SessionContext, type SessionValue } from "../SessionProvider";
import { SettingsContext, SettingsProvider, type SettingsInForce } from "../SettingsProvider";

export interface ProvidedValues extends Partial<SettingsInForce> {
  api?: Partial<ApiClient>;
  loggedIn?: boolean;
  username?: string | null;
  /** The application's settings owner over `api`, in place of the fixed settings above. */
  settingsOwner?: boolean;
}

function notGiven(name: string) {
  return () => Promise.reject(new Error(`${name} is not given in this test`));
}

function fullApi(given: Partial<ApiClient>): ApiClient {
  return new Proxy(given, {
    get: (target, name: string) => target[name as keyof ApiClient] ?? notGiven(name),
  }) as ApiClient;
}

export function withProviders(children: ComponentChildren, values: ProvidedValues = {}) {
  const { api = {}, loggedIn = false, username = null, settingsOwner = false, ...inForce } = values;
  const session: SessionValue = {
    loggedIn,
    username,
    checked: true,
    refresh: notGiven("refresh"),
    logout: notGiven("logout"),
  };
  const settings = {
    noteNomenclature: "latin" as const,
    initialLevel: 1,
    iterationsPerLevel: null,
    responseTimeSeconds: null,
    dailyGoal: 0,
    ...inForce,
    settled: true,
    revision: 0,
    reload: notGiven("reload"),
    save: notGiven("save"),
  };
  return (
    <ApiContext.Provider value={fullApi(api)}>
      <SessionContext.Provider value={session}>
        {settingsOwner ? (
          <SettingsProvider>{children}</SettingsProvider>
        ) : (
          <SettingsContext.Provider value={settings}>{children}</SettingsContext.Provider>
        )}
      </SessionContext.Provider>
    </ApiContext.Provider>
  );
}
