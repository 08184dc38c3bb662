import { ActionButton } from "../components/ActionButton";
import { GetHelpDetails } from "../diagnostics/GetHelpDetails";
import type { AppState } from "../wizard/state";

export type FailureCardProps = {
  state: AppState;
  busy: boolean;
  onTryAgain: () => void;
  onChooseAnotherBackup: () => void;
  onCopyReport: () => void;
};

export function FailureCard({ state, busy, onTryAgain, onChooseAnotherBackup, onCopyReport }: FailureCardProps) {
  const backupProblem = state.backupValidationError !== null && state.backupValidationError !== "";
  const message = state.actionError !== "" ? state.actionError : state.extractionError;
  return (
    <div data-testid="consumer-failure-card" className="rounded-2xl border border-amber-300 bg-amber-50 p-5 text-amber-950">
      <h3>Conversation PDF couldn&apos;t be created</h3>
      <p className="mt-1">
        {backupProblem
          ? "Choose another backup to continue."
          : "Your selections are still here. Review the details below, then try again."}
      </p>
      {message !== "" ? (
        <p data-testid="consumer-failure-message" className="mt-3 break-words font-semibold [overflow-wrap:anywhere]">
          {message}
        </p>
      ) : null}
      <div className="mt-4">
        {backupProblem ? (
          <ActionButton type="button" disabled={busy} onClick={onChooseAnotherBackup}>
            Choose another backup
          </ActionButton>
        ) : (
          <ActionButton type="button" disabled={busy} onClick={onTryAgain}>
            Try again
          </ActionButton>
        )}
      </div>
      <GetHelpDetails diagnosticReport={state.diagnosticReport} reportCopyStatus={state.reportCopyStatus} onCopy={onCopyReport} />
    </div>
  );
}
