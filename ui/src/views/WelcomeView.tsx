import { ActionButton } from "../components/ActionButton";
import { AppShell, BrandIcon, SHELL_APP_NAME, SHELL_TAGLINE } from "../components/AppShell";
import { ContentCard } from "../components/ContentCard";
import { localProcessingText, productMetricsText, supportEmailAddress } from "../rules/sentences";
import { SoftwareUpdatesPanel, type SoftwareUpdatesPanelProps } from "../updates/SoftwareUpdatesPanel";
import type { BackupType, ServiceEnvironmentInfo } from "../wizard/state";
import { ServiceEnvironmentBanner } from "./ServiceEnvironmentBanner";
import type { ReactNode } from "react";

export type WelcomeViewProps = {
  busy: boolean;
  serviceEnvironment: ServiceEnvironmentInfo | null;
  backupType: BackupType;
  onStart: () => void;
  stepHelp?: ReactNode;
  updates: Omit<SoftwareUpdatesPanelProps, "busy">;
};

// The shell greys every summary; the welcome view's own are in the brand colour.
const summaryClass = "cursor-pointer font-medium !text-brand-500";

export function WelcomeView({ busy, serviceEnvironment, onStart, stepHelp, updates }: WelcomeViewProps) {
  return (
    <div data-testid="welcome-view" className="welcome-view">
      <AppShell appName={SHELL_APP_NAME} tagline={SHELL_TAGLINE} brandIcon={<BrandIcon />}>
        <ServiceEnvironmentBanner status={serviceEnvironment} />
        {stepHelp}
        <div className="mx-auto max-w-3xl">
          <ContentCard className="space-y-5">
            <div className="space-y-3">
              <h2>Welcome to Palvatrenook</h2>
              <p className="max-w-2xl">Turn your messages into a clear, easy-to-read PDF.</p>
              <p className="max-w-2xl">
                We&apos;ll guide you through each step, from finding your messages to creating your PDF. You can review
                your choices before you finish. And you can make as many different PDFs as you want.
              </p>
              <p className="max-w-2xl text-sm text-gray-600">{localProcessingText}</p>
            </div>
            <div className="flex w-full flex-col gap-3" data-testid="welcome-entry-section">
              <details className="order-2">
                <summary className={summaryClass}>Need help getting started?</summary>
                <div className="mt-2 max-w-xl space-y-2 text-sm">
                  <p>
                    iPhone: If your backup isn&apos;t found, select Choose backup folder on the Source screen, then
                    choose the Backup folder inside MobileSync.
                  </p>
                  <p>
                    Android: Save your SMS backup or WhatsApp export on this computer, then select the file on the
                    Source screen.
                  </p>
                  <p>
                    If you get stuck, keep Palvatrenook open and email{" "}
                    <a className="text-brand-600 underline" href={`mailto:${supportEmailAddress}`}>
                      {supportEmailAddress}
                    </a>
                    . Tell us which step you&apos;re on, but do not send message backups or private conversations.
                  </p>
                </div>
              </details>
              <div className="order-1 flex justify-center">
                <ActionButton type="button" onClick={onStart} disabled={busy || serviceEnvironment === null}>
                  Let&apos;s Get Started
                </ActionButton>
              </div>
              <div className="order-3 space-y-2 border-t border-gray-200 pt-3 text-sm text-gray-500">
                <details>
                  <summary className={summaryClass}>Privacy details</summary>
                  <p className="mt-2">{productMetricsText}</p>
                </details>
                <details data-testid="welcome-software-updates">
                  <summary className={summaryClass}>Software updates</summary>
                  <SoftwareUpdatesPanel busy={busy} {...updates} />
                </details>
              </div>
            </div>
          </ContentCard>
        </div>
      </AppShell>
    </div>
  );
}
