// The root of the client: which screen fills the window, the header and footer around it, and what
// crosses screens (the last run's figures, the practice pool). The API client, the session, the
// settings and the language each come from their provider, set up here.
import { useCallback, useEffect, useState } from "preact/hooks";
import { apiClient, type ApiClient, type SessionState } from "../../api";
import { LanguageContext, useLanguage, useLanguageState } from "../../i18n";
import type { KeyValueStorage } from "../../storage/localStorage";
import { saveLevelLessonSelection, type EngineSynth, type NoteName, type ResultsData } from "../../music";
import { AuthScreen } from "../account/AuthScreen";
import { SettingsScreen } from "../account/SettingsScreen";
import { UserManualScreen } from "../manual/UserManualScreen";
import { ProgressScreen } from "../progress/ProgressScreen";
import { ResultsScreen } from "../results/ResultsScreen";
import { TrainingScreen } from "../training/TrainingScreen";
import { toneSynth } from "../../sound";
import { ApiContext } from "./apiContext";
import { AppFooter } from "./AppFooter";
import { AppHeader } from "./AppHeader";
import { reportFirstScreen } from "./firstPaint";
import { SessionProvider, useSession } from "./SessionProvider";
import { SettingsProvider, useSettings } from "./SettingsProvider";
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
  session,
  synth = toneSynth,
  themeEnvironment = browserThemeEnvironment,
  languageStorage,
}: AppShellProps) {
  const language = useLanguageState(languageStorage);
  return (
    <ApiContext.Provider value={api}>
      <SessionProvider session={session}>
        <SettingsProvider>
          <LanguageContext.Provider value={language}>
            <Shell synth={synth} themeEnvironment={themeEnvironment} />
          </LanguageContext.Provider>
        </SettingsProvider>
      </SessionProvider>
    </ApiContext.Provider>
  );
}

interface ShellProps {
  synth: EngineSynth;
  themeEnvironment: ThemeEnvironment;
}

function Shell({ synth, themeEnvironment }: ShellProps) {
  const { loggedIn, username, checked, logout, refresh } = useSession();
  const { revision, reload } = useSettings();
  const { lang } = useLanguage();
  const theme = useTheme(themeEnvironment);

  const [view, setView] = useState<ShellView>(initialShellView);

  const onGoHome = useCallback(() => {
    setView(goHome);
    // A failing re-read keeps the settings the user has.
    if (loggedIn) reload().catch(() => undefined);
  }, [loggedIn, reload]);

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
      await logout();
    } catch {
      return; // still logged in, on the same view
    }
    setView(goHome);
  }, [logout]);

  const onAuthed = useCallback(() => {
    void refresh();
    onGoHome();
  }, [refresh, onGoHome]);

  // Screen readers and hyphenation read the page in the language it is shown in.
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  // The launcher times its start-up up to the first screen the user sees.
  useEffect(() => {
    if (checked) reportFirstScreen();
  }, [checked]);

  const content = () => {
    if (view.showResults) {
      return (
        <ResultsScreen
          {...view.resultsData}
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
            key={revision}
            onComplete={onComplete}
            onLeavePractice={onLeavePractice}
            practiceNotePool={view.practiceNotePool}
            synth={synth}
          />
        );
      case "your-progress":
        return (
          <ProgressScreen
            onGoToLogin={onGoToLogin}
            onGoToLesson={onGoToLesson}
            onBackToTraining={onGoHome}
            onPracticeLesson={onPracticeLesson}
          />
        );
      case "user-manual":
        return <UserManualScreen />;
      case "auth":
        return <AuthScreen onAuthed={onAuthed} />;
      case "settings":
        return <SettingsScreen />;
    }
  };

  return (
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
  );
}
