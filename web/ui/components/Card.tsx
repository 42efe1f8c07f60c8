// A bordered surface; screens put their sections in it.
import type { ComponentChildren, JSX } from "preact";

export interface CardProps extends JSX.HTMLAttributes<HTMLDivElement> {
  children?: ComponentChildren;
}

export function Card({ class: extra, ...rest }: CardProps) {
  return <div class={extra ? `card ${extra}` : "card"} {...rest} />;
}
