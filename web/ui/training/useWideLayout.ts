// Whether the window is wide enough for the navigator's own column; the style sheet uses the same width.
import { useEffect, useState } from "preact/hooks";
import { breakpointQueries } from "../styles/breakpoints";

const wideLayoutQuery = breakpointQueries.wide;

function matchesWide(): boolean {
  return typeof window.matchMedia === "function" ? window.matchMedia(wideLayoutQuery).matches : true;
}

export function useWideLayout(): boolean {
  const [wide, setWide] = useState(matchesWide);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(wideLayoutQuery);
    const follow = () => setWide(query.matches);
    follow();
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);
  return wide;
}
