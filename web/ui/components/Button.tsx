// The one button look of the client, in the palette's roles.
import type { ComponentChildren, JSX } from "preact";

type ButtonVariant = "primary" | "secondary" | "soft" | "outline" | "ghost" | "link";

export interface ButtonProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, "size"> {
  variant?: ButtonVariant;
  size?: "md" | "lg" | "icon";
  children?: ComponentChildren;
}

export function Button({ variant = "primary", size = "md", class: extra, type, ...rest }: ButtonProps) {
  const classes = ["btn", `btn-${variant}`, size === "md" ? "" : `btn-${size}`, extra ?? ""];
  return <button type={type ?? "button"} class={classes.filter(Boolean).join(" ")} {...rest} />;
}
