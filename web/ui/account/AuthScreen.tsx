// Log in or create an account: one form, two modes, the server's refusal shown under the fields.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { useLanguage } from "../../i18n";
import { Button, Card } from "../components";
import { useApi } from "../shell/apiContext";
import { failureMessage } from "./formFields";
import "./account.css";

export interface AuthScreenProps {
  onAuthed: () => void;
}

type AuthMode = "login" | "register";

/** No error, a message to show, or a failure without one (shown in the current language). */
type AuthError = null | { message: string | null };

export function AuthScreen({ onAuthed }: AuthScreenProps) {
  const { t } = useLanguage();
  const api = useApi();
  const [mode, setMode] = useState<AuthMode>("login");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<AuthError>(null);
  const [busy, setBusy] = useState(false);
  // The disabled button stops a second click; this stops a submit that arrives before the re-render.
  const outstanding = useRef(false);
  const usernameField = useRef<HTMLInputElement>(null);

  useEffect(() => usernameField.current?.focus(), []);

  const submit = async (event: JSX.TargetedSubmitEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (outstanding.current) return;
    outstanding.current = true;
    setError(null);
    setBusy(true);
    try {
      if (mode === "register") await api.apiRegister(username, password);
      else await api.apiLogin(username, password);
      onAuthed();
    } catch (failure) {
      setError({ message: failureMessage(failure) });
    } finally {
      outstanding.current = false;
      setBusy(false);
    }
  };

  const switchTo = (next: AuthMode) => {
    setMode(next);
    setError(null);
  };

  const login = mode === "login";
  const errorText = error ? (error.message ?? t("somethingWentWrong")) : "";

  return (
    <div class="account-column">
      <Card class="card-body account-card">
        <h1 class="account-title">{login ? t("logIn") : t("createAccount")}</h1>
        <form class="account-form" onSubmit={submit}>
          <div class="field">
            <label class="field-label" for="username">
              {t("username")}
            </label>
            <input
              ref={usernameField}
              id="username"
              name="username"
              class="input"
              type="text"
              autocomplete="username"
              autocapitalize="none"
              spellcheck={false}
              required
              value={username}
              onInput={(e) => setUsername(e.currentTarget.value)}
            />
          </div>
          <div class="field">
            <label class="field-label" for="password">
              {t("password")}
            </label>
            <input
              id="password"
              name="password"
              class="input"
              type="password"
              autocomplete={login ? "current-password" : "new-password"}
              required
              value={password}
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
          </div>
          {/* Present before any text arrives, so screen readers announce the message when it does. */}
          <div class="form-message-region" role="status" aria-live="polite">
            {errorText && <p class="form-message form-error">{errorText}</p>}
          </div>
          <Button type="submit" class="account-submit" disabled={busy}>
            {busy ? t("pleaseWait") : login ? t("logIn") : t("createAccountButton")}
          </Button>
        </form>
        <p class="account-switch small muted">
          {login ? t("noAccountYet") : t("alreadyHaveAccount")}{" "}
          <Button variant="link" onClick={() => switchTo(login ? "register" : "login")}>
            {login ? t("register") : t("logIn")}
          </Button>
        </p>
      </Card>
    </div>
  );
}
