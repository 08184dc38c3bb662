import type { ButtonHTMLAttributes } from "react";

export type ActionButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: "primary" | "ghost";
  className?: string;
};

export function ActionButton({ variant = "primary", className = "", ...rest }: ActionButtonProps) {
  const base = variant === "primary" ? "btn-primary" : "btn-ghost";
  return <button className={`${base} ${className}`} {...rest} />;
}
