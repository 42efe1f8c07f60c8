// The page root: the two routes, an empty tooltip layer and the two toast areas.
// The shared style sheets come first, so that a screen's own rules follow and win over them; the
// print rules come after all of them.
import "./styles/palette.css";
import "./styles/base.css";
import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { AppShell } from "./shell/AppShell";
import { NotFoundPage } from "./shell/NotFoundPage";
import "./styles/print.css";

function currentPath(): string {
  return window.location.pathname;
}

export function PageRoot() {
  const [path, setPath] = useState(currentPath);
  useEffect(() => {
    const follow = () => setPath(currentPath());
    window.addEventListener("popstate", follow);
    return () => window.removeEventListener("popstate", follow);
  }, []);
  return (
    <>
      {path === "/" ? <AppShell /> : <NotFoundPage path={path} />}
      <div class="toast-area" aria-live="polite" />
      <div class="toast-area toast-area-secondary" aria-live="polite" />
    </>
  );
}

const root = document.getElementById("root");
if (root) render(<PageRoot />, root);
