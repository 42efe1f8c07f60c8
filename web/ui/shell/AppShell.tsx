// The root of the client: which screen fills the window, the header and footer around it, and what
// crosses screens (session, settings, language, theme, the last run's figures, the practice pool).
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { apiClient, createSessionState, useSessionState, type ApiClient, type SessionState } from "../../api";
import { defaultDailyGoal, type UserSettings } from "../../api";
import { LanguageContext, useLanguageState } from "../../i18n";
import type { KeyValueStorage } from "../../storage/localStorage";
import { saveLevelLessonSelection, type EngineSynth, type NoteName, type ResultsData } from "../../music";
import { AuthScreen } from "../account/AuthScreen";
import { SettingsScreen } from "../account/SettingsScreen";
import { UserManualScreen } from "../manual/UserManualScreen";
import { ProgressScreen } from "../progress/ProgressScreen";
import { ResultsScreen } from "../results/ResultsScreen";
import { TrainingScreen } from "../training/TrainingScreen";
import { toneSynth } from "../../sound";
import { AppFooter } from "./AppFooter";
import { AppHeader } from "./AppHeader";
import { reportFirstScreen } from "./firstPaint";
import {
  clearPracticePool,
  goHome,
  initialShellView,
  practiceMistakes,
  showRunResults,
  showTab,
  type ShellView,
  type ViewId,
} from "./shellState";
import { browserThemeEnvironment, useTheme, type ThemeEnvironment } from "./theme";
import "./shell.css";

export interface AppShellProps {
  api?: ApiClient;
  /** Made from `api` when not given; its first session check starts at once. */
  session?: SessionState;
  synth?: EngineSynth;
  themeEnvironment?: ThemeEnvironment;
  languageStorage?: KeyValueStorage;
}

export function AppShell({
  api = apiClient,
  session: givenSession,
  synth = toneSynth,
  themeEnvironment = browserThemeEnvironment,
  languageStorage,
}: AppShellProps) {
  const [session] = useState(() => givenSession ?? createSessionState(api));
  const { loggedIn, username, checked } = useSessionState(session);
  const language = useLanguageState(languageStorage);
  const theme = useTheme(themeEnvironment);

  const [view, setView] = useState<ShellView>(initialShellView);
  const [settings, setSettings] = useState<UserSettings | null>(null);
  const [settingsRevision, setSettingsRevision] = useState(0);

  // Answers are applied in arrival order, but one that arrives after its user logged out is dropped.
  const loggedInNow = useRef(loggedIn);
  loggedInNow.current = loggedIn;

  const readSettings = useCallback(
    (onFailure: () => void) => {
      api.apiGetSettings().then(
        (read) => {
          if (!loggedInNow.current) return;
          setSettings(read);
          setSettingsRevision((n) => n + 1);
        },
        () => {
          if (loggedInNow.current) onFailure();
        },
      );
    },
    [api],
  );

  // The settings watcher: at creation and at every change of the login state.
  useEffect(() => {
    if (loggedIn) {
      readSettings(() => setSettings(null));
    } else {
      setSettings(null);
      setSettingsRevision((n) => n + 1);
    }
  }, [loggedIn, readSettings]);

  const onGoHome = useCallback(() => {
    setView(goHome);
    // A failing re-read keeps the settings the user has.
    if (loggedInNow.current) readSettings(() => undefined);
  }, [readSettings]);

  const setActiveTab = useCallback((id: ViewId) => setView((v) => showTab(v, id)), []);

  const onComplete = useCallback((results: ResultsData) => setView((v) => showRunResults(v, results)), []);

  const onPracticeMistakes = useCallback(
    (notes: readonly NoteName[]) => {
      setView((v) => practiceMistakes(v, notes));
      onGoHome();
    },
    [onGoHome],
  );

  const onPracticeLesson = useCallback(
    (level: number, lesson: number, notes: readonly NoteName[]) => {
      saveLevelLessonSelection({ level, lesson });
      onPracticeMistakes(notes);
    },
    [onPracticeMistakes],
  );

  const onReturnToLesson = useCallback(() => {
    setView(clearPracticePool);
    onGoHome();
  }, [onGoHome]);

  const onLeavePractice = useCallback(() => setView(clearPracticePool), []);

  const onGoToLesson = useCallback(
    (level: number, lesson: number) => {
      saveLevelLessonSelection({ level, lesson });
      setView(clearPracticePool);
      onGoHome();
    },
    [onGoHome],
  );

  const onGoToLogin = useCallback(() => setActiveTab("auth"), [setActiveTab]);
  const onGoToProgress = useCallback(() => setActiveTab("your-progress"), [setActiveTab]);

  const onLogout = useCallback(async () => {
    try {
      await session.logout();
    } catch {
      return; // still logged in, on the same view
    }
    setView(goHome);
  }, [session]);

  const onAuthed = useCallback(() => {
    void session.refresh();
    onGoHome();
  }, [session, onGoHome]);

  // Screen readers and hyphenation read the page in the language it is shown in.
  useEffect(() => {
    document.documentElement.lang = language.lang;
  }, [language.lang]);

  // The launcher times its start-up up to the first screen the user sees.
  useEffect(() => {
    if (checked) reportFirstScreen();
  }, [checked]);

  const nomenclature = settings?.noteNomenclature ?? "latin";
  // A scored limit and a countdown only for a logged-in user whose settings are loaded.
  const scored = loggedIn ? settings : null;

  const content = () => {
    if (view.showResults) {
      return (
        <ResultsScreen
          {...view.resultsData}
          noteNomenclature={nomenclature}
          loggedIn={loggedIn}
          onReturn={onGoHome}
          onGoToProgress={onGoToProgress}
          onPracticeMistakes={onPracticeMistakes}
          onReturnToLesson={onReturnToLesson}
        />
      );
    }
    switch (view.activeTab) {
      case "landing":
        return (
          <TrainingScreen
            key={settingsRevision}
            onComplete={onComplete}
            onLeavePractice={onLeavePractice}
            loggedIn={loggedIn}
            initialLevel={settings?.defaultLevel ?? 1}
            iterationsPerLevel={scored?.iterationsPerLevel ?? null}
            responseTimeSeconds={scored?.responseTimeSeconds ?? null}
            noteNomenclature={nomenclature}
            practiceNotePool={view.practiceNotePool}
            dailyGoal={scored?.dailyGoal ?? defaultDailyGoal}
            api={api}
            synth={synth}
          />
        );
      case "your-progress":
        return (
          <ProgressScreen
            loggedIn={loggedIn}
            username={username}
            noteNomenclature={nomenclature}
            onGoToLogin={onGoToLogin}
            onGoToLesson={onGoToLesson}
            onBackToTraining={onGoHome}
            onPracticeLesson={onPracticeLesson}
            dailyGoal={scored?.dailyGoal ?? defaultDailyGoal}
            api={api}
          />
        );
      case "user-manual":
        return <UserManualScreen />;
      case "auth":
        return <AuthScreen onAuthed={onAuthed} api={api} />;
      case "settings":
        return <SettingsScreen api={api} />;
    }
  };

  return (
    <LanguageContext.Provider value={language}>
      <div class="app-shell">
        {checked && (
          <>
            <AppHeader
              activeTab={view.activeTab}
              setActiveTab={setActiveTab}
              loggedIn={loggedIn}
              username={username}
              onLogout={onLogout}
              onGoHome={onGoHome}
              themeMode={theme.mode}
              onToggleTheme={theme.toggleTheme}
            />
            <main class="app-content" id="main-content">
              {content()}
            </main>
            <AppFooter />
          </>
        )}
      </div>
    </LanguageContext.Provider>
  );
}
