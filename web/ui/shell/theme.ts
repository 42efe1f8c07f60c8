// The colour theme: its start value, the class on the root element, and the toggle that stores it.
import { useCallback, useEffect, useState } from "preact/hooks";

export type ThemeMode = "light" | "dark";

const themeStorageKey = "ear-training-theme";

export interface ThemeEnvironment {
  /** The stored value, or null; may throw when storage is not available. */
  read(): string | null;
  /** May throw; a failing write is ignored. */
  write(value: ThemeMode): void;
  /** Whether the system asks for dark colours; may throw when media queries are not available. */
  prefersDark(): boolean;
}

export const browserThemeEnvironment: ThemeEnvironment = {
  read: () => globalThis.localStorage.getItem(themeStorageKey),
  write: (value) => globalThis.localStorage.setItem(themeStorageKey, value),
  prefersDark: () => globalThis.matchMedia("(prefers-color-scheme: dark)").matches,
};

/** A stored "light" or "dark" wins; anything else follows the system, light when it cannot be asked. */
export function startTheme(env: ThemeEnvironment): ThemeMode {
  let stored: string | null = null;
  try {
    stored = env.read();
  } catch {
    stored = null;
  }
  if (stored === "light" || stored === "dark") return stored;
  try {
    return env.prefersDark() ? "dark" : "light";
  } catch {
    return "light";
  }
}

function applyTheme(mode: ThemeMode, root: Element = document.documentElement): void {
  root.classList.toggle("dark", mode === "dark");
}

export interface ThemeState {
  mode: ThemeMode;
  toggleTheme: () => void;
}

/** Only the toggle writes, so a user who never toggles keeps following the system at every load. */
export function useTheme(env: ThemeEnvironment = browserThemeEnvironment): ThemeState {
  const [mode, setMode] = useState<ThemeMode>(() => startTheme(env));
  useEffect(() => applyTheme(mode), [mode]);
  const toggleTheme = useCallback(() => {
    setMode((current) => {
      const next: ThemeMode = current === "dark" ? "light" : "dark";
      try {
        env.write(next);
      } catch {
        // The choice still applies for this run.
      }
      return next;
    });
  }, [env]);
  return { mode, toggleTheme };
}
