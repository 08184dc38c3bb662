import type { ReactNode } from "react";
import { LOGO_DATA_URL } from "../look/logo";

export type AppShellProps = {
  appName: string;
  tagline?: string;
  brandIcon?: ReactNode;
  children?: ReactNode;
};

export function AppShell({ appName, tagline, brandIcon, children }: AppShellProps) {
  return (
    <div className="pv-shell min-h-screen">
      <header className="pv-shell-header">
        <div className="container flex h-16 items-center justify-between gap-4">
          <div className="flex items-center gap-3">
            <div className="pv-brand-icon flex h-9 w-9 items-center justify-center" aria-hidden="true">
              {brandIcon}
            </div>
            <div>
              <div className="pv-brand-name leading-tight text-[#3F2A2E]">{appName}</div>
              {tagline ? <div className="text-xs leading-tight text-gray-500">{tagline}</div> : null}
            </div>
          </div>
        </div>
      </header>
      <main className="pv-shell-main container">{children}</main>
    </div>
  );
}

export const SHELL_APP_NAME = "Palvatrenook";
export const SHELL_TAGLINE = "Create a clear Conversation PDF";

export function BrandIcon() {
  return <img src={LOGO_DATA_URL} alt="" width={36} height={36} />;
}
