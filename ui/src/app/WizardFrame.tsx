import type { ReactNode } from "react";
import { ActionButton } from "../components/ActionButton";
import { AppShell, BrandIcon, SHELL_APP_NAME, SHELL_TAGLINE } from "../components/AppShell";
import { ContentCard } from "../components/ContentCard";
import { ServiceEnvironmentBanner } from "../views/ServiceEnvironmentBanner";
import { StepPills } from "./StepPills";
import type { AppState, Step } from "../wizard/state";

export type WizardFrameProps = {
  state: AppState;
  busy: boolean;
  completedSteps: number;
  currentStepReady: boolean;
  createEnabled: boolean;
  showCreateButton: boolean;
  stepHelp: ReactNode;
  cleanupWarningShown: boolean;
  previousPdfBlock?: ReactNode;
  children: ReactNode;
  onPill: (step: Step) => void;
  onBack: () => void;
  onNext: () => void;
  onCreate: () => void;
};

export function WizardFrame(props: WizardFrameProps) {
  const { state, busy, currentStepReady, createEnabled, showCreateButton, stepHelp, children } = props;
  const step = state.currentStep;
  const nextDisabled = busy || (step !== 3 && !currentStepReady);
  const nextLook =
    step === 1 && nextDisabled ? "min-w-[88px] text-center disabled:!bg-gray-200 disabled:!text-gray-500 disabled:!opacity-100" : "min-w-[88px] text-center";
  return (
    <div data-testid="wizard-view">
      <AppShell appName={SHELL_APP_NAME} tagline={SHELL_TAGLINE} brandIcon={<BrandIcon />}>
        <ServiceEnvironmentBanner status={state.serviceEnvironment} />
        {stepHelp}
        <div className="mx-auto max-w-5xl">
          <ContentCard className="space-y-6">
            <StepPills {...props} />
            {props.cleanupWarningShown ? (
              <div role="alert" className="rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
                {state.cleanupWarning}
              </div>
            ) : null}
            <div data-testid={`wizard-step-${step}`}>{children}</div>
            <div
              data-testid="wizard-action-bar"
              className="pv-wizard-actions flex w-full flex-wrap items-center justify-between gap-3 rounded-2xl border border-paper-200 bg-white p-3 shadow-sm"
            >
              <ActionButton variant="ghost" type="button" disabled={busy} onClick={props.onBack}>
                Back
              </ActionButton>
              {step <= 4 ? (
                <ActionButton
                  key={`wizard-next-${step}-${currentStepReady ? "ready" : "blocked"}`}
                  type="button"
                  className={nextLook}
                  disabled={nextDisabled}
                  onClick={props.onNext}
                >
                  Next
                </ActionButton>
              ) : showCreateButton ? (
                <div className="pv-create-pdf-button">
                  <ActionButton type="button" disabled={!createEnabled} onClick={props.onCreate}>
                    {state.extractionRunning || state.pdfRunning ? "Creating Conversation PDF..." : "Create Conversation PDF"}
                  </ActionButton>
                </div>
              ) : (
                <span aria-hidden="true" />
              )}
            </div>
            {props.previousPdfBlock}
          </ContentCard>
        </div>
      </AppShell>
    </div>
  );
}
