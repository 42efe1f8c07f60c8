// Any path but the root: a page of its own, outside the shell, that logs the path once per path.
import { useEffect } from "preact/hooks";

export function NotFoundPage({ path }: { path: string }) {
  useEffect(() => {
    console.error("404 Error: User attempted to access non-existent route:", path);
  }, [path]);
  return (
    <div class="not-found">
      <div class="not-found-box">
        <h1 class="not-found-title">404</h1>
        <p class="not-found-text">Oops! Page not found</p>
        <a class="not-found-link" href="/">
          Return to Home
        </a>
      </div>
    </div>
  );
}
