import type { ReactNode } from "react";

export function ContentCard({ children, className = "" }: { children?: ReactNode; className?: string }) {
  return <div className={`card p-5 ${className}`}>{children}</div>;
}
