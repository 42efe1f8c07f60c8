// PLACEHOLDER: the contract the shell relies on; the screen itself is being built.
import type { ApiClient } from "../../api";

export interface AuthScreenProps {
  onAuthed: () => void;
  api: Pick<ApiClient, "apiLogin" | "apiRegister">;
}

export function AuthScreen(_props: AuthScreenProps) {
  return <div class="auth-screen" />;
}
