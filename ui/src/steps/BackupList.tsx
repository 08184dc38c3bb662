import { ActionButton } from "../components/ActionButton";
import { backupEncryptionState, formatBackupDateTime, formatBackupDay } from "../source/iosBackups";
import type { AppState, IosBackupInfo } from "../wizard/state";

const stateLabel = { unencrypted: "Unencrypted", encrypted: "Encrypted", unknown: "Unable to verify encryption" };

type BackupListProps = {
  state: AppState;
  busy: boolean;
  onSelect: (backup: IosBackupInfo) => void;
};

export function BackupList({ state, busy, onSelect }: BackupListProps) {
  const backups = state.detectedBackups;
  const currentListed = backups.find((b) => b.path === state.backupPath);
  const needsChoice = backups.length > 1 && !currentListed;
  const hideGeneralNote =
    currentListed !== undefined &&
    typeof currentListed.modified_at_epoch_ms === "number" &&
    Number.isFinite(currentListed.modified_at_epoch_ms) &&
    currentListed.modified_at_epoch_ms > 0;
  return (
    <div className="mt-4 space-y-3">
      {needsChoice ? (
        <div data-testid="ios-backup-choice-required" className="rounded-xl border border-blue-200 bg-blue-50 p-4 text-sm">
          <div className="font-semibold text-blue-900">Choose which iPhone backup to use</div>
          <p className="mt-1 text-blue-900">
            We found {backups.length} backups. They may belong to different phones. Check the dates below, then select
            <strong> Use this backup</strong> beside the right one. Next will be available after you choose.
          </p>
          <p className="mt-1 text-blue-900">
            Not sure which one is yours? In Finder, select your iPhone, then General and Manage Backups to check its date.
          </p>
        </div>
      ) : null}
      {backups.map((backup, index) => {
        const own = backupEncryptionState(backup);
        const selected =
          backup.path === state.backupPath && state.backupEncryption === "unencrypted" && own === "unencrypted";
        const time = backup.modified_at_epoch_ms;
        const day = selected && typeof time === "number" ? formatBackupDay(time) : null;
        return (
          <div
            key={`${backup.path}-${index}`}
            data-testid="ios-backup-card"
            className={`flex flex-wrap items-center justify-between gap-3 rounded-xl border p-4 ${
              selected ? "border-brand-500 bg-brand-50" : "border-paper-200 bg-white"
            }`}
          >
            <div>
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-semibold">{formatBackupDateTime(time)}</span>
                {index === 0 && typeof time === "number" ? (
                  <span className="rounded-full bg-teal-100 px-2 py-0.5 text-xs font-semibold text-teal-800">
                    Most recent backup
                  </span>
                ) : null}
              </div>
              <div className="text-sm text-gray-600">{stateLabel[own]}</div>
              {own === "encrypted" ? (
                <p className="text-sm text-red-700">Encrypted backups can&apos;t be used. Create a fresh unencrypted backup.</p>
              ) : null}
              {own === "unknown" ? (
                <p className="text-sm text-amber-800">Encryption could not be verified. Check access or choose another backup.</p>
              ) : null}
              {day ? <p className="text-sm text-gray-700">Messages after {day} won&apos;t be included.</p> : null}
            </div>
            {selected ? (
              <span className="font-semibold text-brand-700">✓ Selected</span>
            ) : (
              <ActionButton
                variant="ghost"
                type="button"
                disabled={busy || own !== "unencrypted"}
                onClick={() => onSelect(backup)}
              >
                Use this backup
              </ActionButton>
            )}
          </div>
        );
      })}
      {hideGeneralNote ? null : (
        <p className="text-sm text-gray-600">Backups only include messages saved when they were created.</p>
      )}
    </div>
  );
}
