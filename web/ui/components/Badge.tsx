// A pill-shaped label; its colours come from the caller's class.
import type { ComponentChildren } from "preact";

export function Badge({ class: extra, children }: { class?: string; children?: ComponentChildren }) {
  return <span class={extra ? `badge ${extra}` : "badge"}>{children}</span>;
}
