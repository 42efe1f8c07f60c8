// PLACEHOLDER: the contract the shell relies on; the screen itself is being built.
import type { ApiClient } from "../../api";

export interface SettingsScreenProps {
  api: Pick<ApiClient, "apiGetSettings" | "apiPutSettings">;
}

export function SettingsScreen(_props: SettingsScreenProps) {
  return <div class="settings-screen" />;
}
