// The software updates panel inside the welcome view's "Software updates"
// disclosure. It only draws the update state; every change goes through the
// update flow.
import { ActionButton } from "../components/ActionButton";
import type { AppState } from "../wizard/state";
import type { UpdateFlow } from "./updateFlow";

export type UpdatePanelState = Pick<AppState, "updateStatus" | "availableVersion" | "installReviewOpen" | "updateError">;

export type SoftwareUpdatesPanelProps = {
  busy: boolean;
  state: UpdatePanelState;
  flow: Pick<UpdateFlow, "checkForUpdates" | "openReview" | "closeReview" | "installUpdate">;
};

function StatusLine({ text }: { text: string }) {
  return (
    <p role="status" data-testid="software-updates-status" className="text-gray-700">
      {text}
    </p>
  );
}

export function SoftwareUpdatesPanel({ busy, state, flow }: SoftwareUpdatesPanelProps) {
  const { updateStatus, availableVersion, installReviewOpen, updateError } = state;
  const checking = updateStatus === "checking";
  return (
    <div className="mt-2 space-y-3" data-testid="software-updates-panel">
      <p>Check for a newer version. Your conversations are not sent with an update check.</p>
      <ActionButton variant="ghost" type="button" disabled={busy || checking} onClick={() => void flow.checkForUpdates()}>
        {checking ? "Checking for updates..." : "Check for updates"}
      </ActionButton>
      {updateStatus === "up_to_date" && <StatusLine text="Palvatrenook is up to date." />}
      {updateStatus === "not_configured" && <StatusLine text="Update checking is not available yet." />}
      {updateStatus === "available" && availableVersion && (
        <div className="space-y-3">
          <StatusLine text={`Palvatrenook version ${availableVersion} is available.`} />
          {installReviewOpen ? (
            <div data-testid="software-updates-review" className="space-y-3 rounded-xl border border-gray-200 bg-white p-4">
              <p>Finish your work before installing. Palvatrenook will close or restart to complete the update.</p>
              <div className="flex flex-wrap gap-2">
                <ActionButton type="button" disabled={busy} onClick={() => void flow.installUpdate()}>
                  {`Install version ${availableVersion}`}
                </ActionButton>
                <ActionButton variant="ghost" type="button" onClick={() => flow.closeReview()}>
                  Not now
                </ActionButton>
              </div>
            </div>
          ) : (
            <ActionButton variant="ghost" type="button" disabled={busy} onClick={() => flow.openReview()}>
              Review installation
            </ActionButton>
          )}
        </div>
      )}
      {updateStatus === "installing" && (
        <StatusLine text="Checking the release signature and installing. Keep Palvatrenook open." />
      )}
      {updateStatus === "error" && (
        <p role="alert" data-testid="software-updates-error" className="text-amber-800">
          {updateError}
        </p>
      )}
    </div>
  );
}
