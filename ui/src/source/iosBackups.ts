// Rules of the iPhone source step as pure state changes, so the root view only
// has to apply them and the tests can walk them without a page.
import { applicationContext } from "../diagnostics/attempt";
import { buildSupportDiagnosticReport } from "../diagnostics/supportReport";
import { isoUtc, nowMs } from "../host/client";
import { backupLocationHelpText } from "../rules/sentences";
import type { AppState, BackupSelection, IosBackupInfo } from "../wizard/state";

export type BackupState = "unencrypted" | "encrypted" | "unknown";
export type SelectionMode = "detected" | "manual";

export const backupValidationCodes = [
  "backup_metadata_missing",
  "backup_metadata_unreadable",
  "backup_metadata_invalid",
  "backup_validation_unavailable",
];

export function isBackupValidationCode(code: unknown): code is string {
  return code === "backup_encrypted" || (typeof code === "string" && backupValidationCodes.includes(code));
}

export function backupEncryptionState(backup: Partial<IosBackupInfo>): BackupState {
  const code = backup.encryption_error_code;
  if (backup.encryption_status === "unencrypted" && (code === null || code === undefined)) return "unencrypted";
  if (backup.encryption_status === "encrypted" && code === "backup_encrypted") return "encrypted";
  return "unknown";
}

export function backupValidationCode(backup: Partial<IosBackupInfo>): string | null {
  const state = backupEncryptionState(backup);
  if (state === "unencrypted") return null;
  if (state === "encrypted") return "backup_encrypted";
  const code = backup.encryption_error_code;
  return typeof code === "string" && backupValidationCodes.includes(code) ? code : "backup_validation_unavailable";
}

export const ENCRYPTED_BACKUP_MESSAGE =
  "This iPhone backup is encrypted. Palvatrenook requires an unencrypted backup. Create a new backup with Encrypt local backup turned off, then select it.";
export const UNVERIFIED_BACKUP_MESSAGE =
  "Palvatrenook could not verify this backup's encryption status. Check access or choose a complete local backup, then try again.";
export const NO_BACKUPS_IN_FOLDER_MESSAGE =
  "No iPhone backups were found here. Choose the Backup folder inside MobileSync, not one of the long-named folders.";

export function backupValidationMessage(code: string): string {
  return code === "backup_encrypted" ? ENCRYPTED_BACKUP_MESSAGE : UNVERIFIED_BACKUP_MESSAGE;
}

export function fileNameOf(path: string): string {
  const pieces = path.replace(/\\/g, "/").split("/");
  const last = pieces[pieces.length - 1];
  return last === "" ? path : last;
}

function validTime(ms: unknown): ms is number {
  return typeof ms === "number" && Number.isFinite(ms) && ms > 0;
}

export function formatBackupDateTime(ms: unknown): string {
  if (!validTime(ms)) return "Date not available";
  try {
    return new Intl.DateTimeFormat("en-GB", {
      day: "numeric",
      month: "short",
      year: "numeric",
      hour: "numeric",
      minute: "2-digit",
      hour12: true,
    }).format(new Date(ms));
  } catch {
    return "Date not available";
  }
}

export function formatBackupDay(ms: unknown): string | null {
  if (!validTime(ms)) return null;
  try {
    return new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" }).format(new Date(ms));
  } catch {
    return null;
  }
}

// The folder chooser starts in MobileSync: the default folder without its
// final "Backup" segment.
export function backupChooserStart(defaultBackupDir: string | null): string | undefined {
  if (defaultBackupDir === null) return undefined;
  return defaultBackupDir.replace(/[\\/]Backup[\\/]?$/, "");
}

function backupTime(backup: IosBackupInfo): number | null {
  return typeof backup.modified_at_epoch_ms === "number" ? backup.modified_at_epoch_ms : null;
}

export function clearBackupSelection(s: AppState, mode: BackupSelection): AppState {
  return {
    ...s,
    backupPath: "",
    backupSelection: mode,
    backupEncryption: null,
    selectedBackupModifiedAtEpochMs: null,
    backupDateAcknowledged: false,
  };
}

export function recordSourceValidationReport(
  s: AppState,
  backup: IosBackupInfo | null,
  mode: SelectionMode,
  elapsedMs: number,
  now: number = nowMs(),
): AppState {
  const code = backup ? backupValidationCode(backup) : "backup_validation_unavailable";
  if (code === null) return s;
  const input = {
    ...applicationContext(s.serviceEnvironment),
    generatedAt: isoUtc(now),
    journey: "consumer_pdf",
    operation: "source_discovery",
    outcome: "failure",
    failureStage: "source_validation",
    backendCode: code,
    bridgeKind: backup ? backup.encryption_bridge_kind : undefined,
    sourceType: "iphone_backup",
    sourceSelected: false,
    backupSelection: mode,
    backupEncryption: backup ? backupEncryptionState(backup) : "unknown",
    backupEncryptionCheckedAt: "backup_selection",
    pdfStatus: "not_started",
    elapsedMs,
    history: [{ stage: "source_validation", status: "failed", elapsedMs }],
  };
  return { ...s, reportCopyStatus: "", diagnosticReport: buildSupportDiagnosticReport(input) };
}

export function rejectBackup(s: AppState, backup: IosBackupInfo, mode: SelectionMode, elapsedMs: number): AppState {
  const code = backupValidationCode(backup) ?? "backup_validation_unavailable";
  const cleared = clearBackupSelection(s, mode);
  return recordSourceValidationReport(
    { ...cleared, backupValidationError: code, backupDetectionMessage: backupValidationMessage(code) },
    backup,
    mode,
    elapsedMs,
  );
}

export function selectBackup(s: AppState, backup: IosBackupInfo, mode: SelectionMode = "detected", elapsedMs = 0): AppState {
  if (backupEncryptionState(backup) !== "unencrypted") return rejectBackup(s, backup, mode, elapsedMs);
  const time = backupTime(backup);
  const changed = backup.path !== s.backupPath || time !== s.selectedBackupModifiedAtEpochMs;
  return {
    ...s,
    backupDateAcknowledged: changed ? false : s.backupDateAcknowledged,
    backupPath: backup.path,
    backupSelection: mode,
    backupEncryption: "unencrypted",
    selectedBackupModifiedAtEpochMs: time,
    backupValidationError: null,
    backupDetectionMessage: "",
    diagnosticReport: "",
    reportCopyStatus: "",
    extractionError: "",
    actionError: "",
  };
}

export function detectionFailed(s: AppState, mode: SelectionMode, elapsedMs: number): AppState {
  const failed = clearBackupSelection(
    { ...s, backupDetectionStatus: "error", backupDetectionMessage: backupLocationHelpText, detectedBackups: [] },
    mode,
  );
  return recordSourceValidationReport(failed, null, mode, elapsedMs);
}

function readBackups(value: unknown): IosBackupInfo[] {
  return Array.isArray(value) ? (value.filter((b) => b !== null && typeof b === "object") as IosBackupInfo[]) : [];
}

export function applyDetectionResult(
  state: AppState,
  reply: unknown,
  fresh: boolean,
  mode: SelectionMode,
  elapsedMs: number,
  folder: string | undefined,
): AppState {
  const r = (reply !== null && typeof reply === "object" ? reply : {}) as Record<string, unknown>;
  const root = typeof r.backup_root === "string" ? r.backup_root : folder || "";
  let s: AppState = { ...state, backupRoot: root, backupValidationError: null };
  if (r.ok !== true) return detectionFailed(s, mode, elapsedMs);

  const backups = readBackups(r.backups);
  s = { ...s, detectedBackups: backups, backupDetectionMessage: "" };
  if (backups.length === 0) {
    s = clearBackupSelection({ ...s, backupDetectionStatus: "none" }, mode);
    return mode === "manual" ? { ...s, backupDetectionMessage: NO_BACKUPS_IN_FOLDER_MESSAGE } : s;
  }

  s = { ...s, backupDetectionStatus: "found" };
  const current = backups.find((b) => b.path === s.backupPath);
  const anyUnencrypted = backups.some((b) => backupEncryptionState(b) === "unencrypted");
  if (!fresh && s.backupPath !== "" && !current && anyUnencrypted) return clearBackupSelection(s, mode);
  if (current && backupEncryptionState(current) !== "unencrypted") return rejectBackup(s, current, mode, elapsedMs);
  if (backups.length === 1) return selectBackup(s, backups[0], mode, elapsedMs);
  if (!fresh && current) return selectBackup(s, current, mode, elapsedMs);
  s = clearBackupSelection(s, mode);
  if (!anyUnencrypted) {
    const target = backups.find((b) => backupEncryptionState(b) === "unknown") ?? backups[0];
    return rejectBackup(s, target, mode, elapsedMs);
  }
  return s;
}

export function applyExtractionBackupFailure(s: AppState, errorKind: unknown, trace: { backup_encryption?: string } | null): AppState {
  if (s.backupType !== "iphone" || !isBackupValidationCode(errorKind)) return s;
  return {
    ...s,
    backupEncryption: trace?.backup_encryption === "encrypted" ? "encrypted" : "unknown",
    backupValidationError: errorKind,
    backupDetectionMessage: backupValidationMessage(errorKind),
    backupDetectionStatus: "idle",
  };
}
