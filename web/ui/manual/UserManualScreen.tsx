// PLACEHOLDER: the screen itself is being built.
export function UserManualScreen() {
  return <div class="manual-screen" />;
}
