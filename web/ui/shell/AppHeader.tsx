// The bar above every screen: the maker's link, the product button, the tabs, languages, theme, account.
import { ExternalLink, Menu, Moon, Sun, X } from "lucide-preact";
import { useRef, useState } from "preact/hooks";
import { languageCodes, useLanguage, type StringKey } from "../../i18n";
import { externalLinkProps, makerSiteUrl } from "./links";
import type { ViewId } from "./shellState";
import type { ThemeMode } from "./theme";

export interface AppHeaderProps {
  activeTab: ViewId;
  setActiveTab: (id: ViewId) => void;
  loggedIn: boolean;
  username: string | null;
  onLogout: () => void;
  onGoHome: () => void;
  themeMode: ThemeMode;
  onToggleTheme: () => void;
}

function Tab({
  id,
  label,
  activeTab,
  setActiveTab,
}: { id: ViewId; label: string } & Pick<AppHeaderProps, "activeTab" | "setActiveTab">) {
  const active = id === activeTab;
  return (
    <button
      type="button"
      class={active ? "tab tab-active" : "tab"}
      aria-current={active ? "page" : undefined}
      onClick={() => setActiveTab(id)}
    >
      {label}
    </button>
  );
}

const tabs: ReadonlyArray<{ id: ViewId; label: StringKey }> = [
  { id: "your-progress", label: "yourProgress" },
  { id: "user-manual", label: "userManual" },
];

export function AppHeader(props: AppHeaderProps) {
  const { activeTab, loggedIn, username, onLogout, onGoHome, themeMode, onToggleTheme } = props;
  const { lang, setLang, t } = useLanguage();
  // Narrow windows fold the tabs, languages, theme and account into a menu under one button.
  const [menuOpen, setMenuOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const closeMenu = () => setMenuOpen(false);
  const setActiveTab = (id: ViewId) => {
    closeMenu();
    props.setActiveTab(id);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !menuOpen) return;
    closeMenu();
    menuButton.current?.focus();
  };
  // Focus that leaves the header (a click or Tab elsewhere) folds the menu away.
  const onFocusOut = (event: FocusEvent) => {
    const next = event.relatedTarget;
    if (!(next instanceof Node) || !(event.currentTarget as HTMLElement).contains(next)) closeMenu();
  };
  return (
    <header class={menuOpen ? "app-header header-menu-open" : "app-header"} onKeyDown={onKeyDown}>
      <div class="header-group header-left">
        <a class="maker-link" href={makerSiteUrl} {...externalLinkProps}>
          {/* The name stands beside it: the image adds nothing for a screen reader. */}
          <img class="maker-logo" src="/quillmark-logo.png" alt="" />
          <span class="maker-name">
            Quill<span class="text-primary">mark</span>
          </span>
          <ExternalLink class="external-icon" size={12} aria-hidden="true" />
        </a>
        <button
          type="button"
          class={activeTab === "landing" ? "product-button product-active" : "product-button"}
          onClick={() => {
            closeMenu();
            onGoHome();
          }}
        >
          Pitchwell 1
        </button>
      </div>
      <button
        ref={menuButton}
        type="button"
        class="header-menu-button"
        aria-expanded={menuOpen}
        aria-controls="header-menu"
        aria-label={t("menu")}
        title={t("menu")}
        onClick={() => setMenuOpen((open) => !open)}
      >
        {menuOpen ? <X size={20} aria-hidden="true" /> : <Menu size={20} aria-hidden="true" />}
      </button>
      <nav id="header-menu" class="header-group header-right" onFocusOut={onFocusOut}>
        {tabs.map((tab) => (
          <Tab
            key={tab.id}
            id={tab.id}
            label={t(tab.label)}
            activeTab={activeTab}
            setActiveTab={setActiveTab}
          />
        ))}
        <div class="language-buttons" role="group" aria-label="Language">
          {languageCodes.map((code) => (
            <button
              key={code}
              type="button"
              lang={code}
              class={code === lang ? "language-button language-active" : "language-button"}
              aria-pressed={code === lang}
              onClick={() => setLang(code)}
            >
              {code.toUpperCase()}
            </button>
          ))}
        </div>
        <button
          type="button"
          class="theme-button"
          title="Toggle dark/light"
          aria-label="Toggle dark/light"
          onClick={onToggleTheme}
        >
          {themeMode === "dark" ? (
            <Sun size={16} aria-hidden="true" />
          ) : (
            <Moon size={16} aria-hidden="true" />
          )}
        </button>
        {loggedIn ? (
          <div class="account-area">
            <span class="greeting" title={username ?? undefined}>
              {t("hi")}, {username}
            </span>
            <Tab id="settings" label={t("settings")} activeTab={activeTab} setActiveTab={setActiveTab} />
            <button
              type="button"
              class="btn btn-outline header-logout"
              onClick={() => {
                closeMenu();
                onLogout();
              }}
            >
              {t("logOut")}
            </button>
          </div>
        ) : (
          <div class="account-area">
            <Tab id="auth" label={t("logInRegister")} activeTab={activeTab} setActiveTab={setActiveTab} />
          </div>
        )}
      </nav>
    </header>
  );
}
