import { ActionButton } from "../components/ActionButton";
import { GetHelpDetails } from "../diagnostics/GetHelpDetails";
import { IosBackupGuide } from "../help/IosBackupGuide";
import { backupLocationHelpText } from "../rules/sentences";
import { backupValidationMessage } from "../source/iosBackups";
import { BackupList } from "./BackupList";
import type { AppState, IosBackupInfo } from "../wizard/state";

export type IosSourceStepProps = {
  state: AppState;
  busy: boolean;
  onCheckAgain: () => void;
  onChooseFolder: () => void;
  onSelect: (backup: IosBackupInfo) => void;
  onCopyReport: () => void;
};

export function IosSourceStep(props: IosSourceStepProps) {
  const { state, busy, onCheckAgain, onChooseFolder, onCopyReport } = props;
  const status = state.backupDetectionStatus;
  const count = state.detectedBackups.length;
  const manualCardShown =
    state.backupSelection === "manual" &&
    state.backupPath !== "" &&
    state.backupEncryption === "unencrypted" &&
    !state.detectedBackups.some((b) => b.path === state.backupPath);
  const code = state.backupValidationError;

  return (
    <section data-testid="ios-source-step" className="space-y-4">
      <div>
        <h2>Choose your iPhone backup</h2>
        <p className="mt-1 text-gray-600">
          {status === "found"
            ? `We found ${count} backup${count === 1 ? "" : "s"} on this computer.`
            : status === "error"
              ? "Palvatrenook could not read the normal backup location automatically."
              : "Palvatrenook is checking the normal backup location on this computer."}
        </p>
        <p className="mt-1 text-sm text-gray-600">
          <strong>Local, unencrypted iPhone backups only.</strong> Encrypted and iCloud-only backups aren&apos;t supported.
        </p>
      </div>
      {status === "checking" ? (
        <p className="rounded-xl bg-blue-50 p-3 text-sm text-blue-800">Looking for iPhone backups…</p>
      ) : null}
      {code ? (
        <div role="alert" data-testid="ios-backup-validation-error" className="rounded-xl border border-red-200 bg-red-50 p-4 text-sm">
          <div className="font-semibold text-red-900">
            {code === "backup_encrypted" ? "This backup is encrypted" : "Unable to verify this backup"}
          </div>
          <p className="mt-1 text-red-900">{state.backupDetectionMessage || backupValidationMessage(code)}</p>
          <GetHelpDetails
            diagnosticReport={state.diagnosticReport}
            reportCopyStatus={state.reportCopyStatus}
            onCopy={onCopyReport}
          />
        </div>
      ) : null}
      {manualCardShown ? (
        <div className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-brand-500 bg-brand-50 p-4">
          <div className="font-semibold">Manually selected backup</div>
          <div className="flex items-center gap-3">
            <span className="font-semibold text-brand-700">✓ Selected</span>
            <ActionButton variant="ghost" type="button" disabled={busy} onClick={onChooseFolder}>
              Choose another
            </ActionButton>
          </div>
        </div>
      ) : status === "found" ? (
        <BackupList state={state} busy={busy} onSelect={props.onSelect} />
      ) : null}
      {status === "error" && state.backupPath === "" ? (
        <div className="rounded-xl border border-amber-300 bg-amber-50 p-4 text-sm">
          <div className="font-semibold text-amber-900">Allow access to your iPhone backups</div>
          <p className="mt-1 text-amber-900">{state.backupDetectionMessage || backupLocationHelpText}</p>
          <div className="mt-3 flex flex-wrap gap-3">
            <ActionButton type="button" disabled={busy} onClick={onChooseFolder}>
              Allow access to iPhone backups
            </ActionButton>
            <ActionButton variant="ghost" type="button" disabled={busy} onClick={onChooseFolder}>
              Choose backup folder
            </ActionButton>
          </div>
          {state.diagnosticReport !== "" ? (
            <GetHelpDetails
              diagnosticReport={state.diagnosticReport}
              reportCopyStatus={state.reportCopyStatus}
              onCopy={onCopyReport}
            />
          ) : null}
        </div>
      ) : null}
      {status === "none" && state.backupPath === "" ? (
        <div className="rounded-xl border border-amber-300 bg-amber-50 p-4 text-sm">
          <div className="font-semibold text-amber-900">No iPhone backup found</div>
          <p className="mt-1 text-amber-900">
            {state.backupDetectionMessage ||
              "Make an unencrypted backup on this computer, then choose Check again. If it is saved elsewhere, select Choose backup folder and pick the folder named Backup inside MobileSync."}
          </p>
          <div className="mt-3 flex flex-wrap gap-3">
            <ActionButton type="button" disabled={busy} onClick={onCheckAgain}>
              Check again
            </ActionButton>
            <ActionButton variant="ghost" type="button" disabled={busy} onClick={onChooseFolder}>
              Choose backup folder
            </ActionButton>
          </div>
        </div>
      ) : null}
      {state.backupPath !== "" || status === "found" || status === "checking" ? (
        <div className="flex flex-wrap gap-3">
          <ActionButton variant="ghost" type="button" disabled={busy || status === "checking"} onClick={onCheckAgain}>
            Check again
          </ActionButton>
          <ActionButton variant="ghost" type="button" disabled={busy} onClick={onChooseFolder}>
            Choose backup folder
          </ActionButton>
        </div>
      ) : null}
      <p className="text-sm text-gray-600">
        Choosing a folder manually? Select the folder named <strong>&quot;Backup&quot;</strong> inside{" "}
        <strong>MobileSync</strong>, not a long-named subfolder. Palvatrenook will then show the available backups. If
        more than one is found, choose the correct backup by date before selecting Next.
      </p>
      <IosBackupGuide summary="Need help making or finding your iPhone backup?" />
    </section>
  );
}
