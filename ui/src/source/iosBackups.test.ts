import { describe, expect, it } from "vitest";
import { initialState, type AppState, type IosBackupInfo } from "../wizard/state";
import {
  applyDetectionResult,
  applyExtractionBackupFailure,
  backupChooserStart,
  backupEncryptionState,
  backupValidationCode,
  ENCRYPTED_BACKUP_MESSAGE,
  fileNameOf,
  formatBackupDateTime,
  NO_BACKUPS_IN_FOLDER_MESSAGE,
  UNVERIFIED_BACKUP_MESSAGE,
} from "./iosBackups";
import { backupLocationHelpText } from "../rules/sentences";

const backup = (path: string, status: IosBackupInfo["encryption_status"] = "unencrypted", code: string | null = null, time: number | null = 1_700_000_000_000): IosBackupInfo => ({
  id: path.split("/").pop()!,
  path,
  modified_at_epoch_ms: time,
  manifest_exists: true,
  encryption_status: status,
  encryption_error_code: code,
  encryption_bridge_kind: null,
});
const ok = (backups: IosBackupInfo[], root = "/b") => ({ ok: true, error: null, backup_root: root, backups });
const base = (over: Partial<AppState> = {}): AppState => ({ ...initialState(), backupTypeChosen: true, ...over });

describe("backup states and codes", () => {
  it.each([
    ["unencrypted", null, "unencrypted", null],
    ["unencrypted", "backup_metadata_missing", "unknown", "backup_metadata_missing"],
    ["encrypted", "backup_encrypted", "encrypted", "backup_encrypted"],
    ["encrypted", null, "unknown", "backup_validation_unavailable"],
    ["unknown", "backup_metadata_unreadable", "unknown", "backup_metadata_unreadable"],
    ["unknown", "something_else", "unknown", "backup_validation_unavailable"],
  ])("%s with %s is %s (%s)", (status, code, state, validation) => {
    const b = backup("/b/x", status as IosBackupInfo["encryption_status"], code);
    expect(backupEncryptionState(b)).toBe(state);
    expect(backupValidationCode(b)).toBe(validation);
  });

  it.each([
    ["/a/b/c.zip", "c.zip"],
    ["C:\\Users\\pat\\chat.txt", "chat.txt"],
    ["/a/b/", "/a/b/"],
  ])("fileNameOf(%j) is %s", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it.each([
    ["/home/pat/Library/Application Support/MobileSync/Backup", "/home/pat/Library/Application Support/MobileSync"],
    ["/home/pat/MobileSync/Backup/", "/home/pat/MobileSync"],
    ["C:\\Users\\pat\\MobileSync\\Backup", "C:\\Users\\pat\\MobileSync"],
    ["/home/pat/Backups", "/home/pat/Backups"],
    [null, undefined],
  ])("the folder chooser for %j starts in %s", (dir, start) => {
    expect(backupChooserStart(dir)).toBe(start);
  });

  it("writes an unknown date as not available", () => {
    expect(formatBackupDateTime(null)).toBe("Date not available");
    expect(formatBackupDateTime(0)).toBe("Date not available");
    expect(formatBackupDateTime(1_700_000_000_000)).toMatch(/Nov 2023/);
  });
});

describe("applyDetectionResult", () => {
  it("a reply that is not ok asks for access and records a report", () => {
    const s = applyDetectionResult(base({ backupPath: "/b/x" }), { ok: false, error: "busy", backup_root: null, backups: [] }, false, "detected", 3, undefined);
    expect(s.backupDetectionStatus).toBe("error");
    expect(s.backupDetectionMessage).toBe(backupLocationHelpText);
    expect(s.backupPath).toBe("");
    expect(s.diagnosticReport).toContain("Backend code: backup_validation_unavailable");
  });

  it("an empty chosen folder says so; the standard location keeps the default text", () => {
    expect(applyDetectionResult(base(), ok([]), true, "manual", 1, "/b").backupDetectionMessage).toBe(NO_BACKUPS_IN_FOLDER_MESSAGE);
    const standard = applyDetectionResult(base(), ok([], null as unknown as string), false, "detected", 1, undefined);
    expect(standard.backupDetectionStatus).toBe("none");
    expect(standard.backupDetectionMessage).toBe("");
  });

  it("one unencrypted backup is taken without asking", () => {
    const s = applyDetectionResult(base(), ok([backup("/b/one")]), false, "detected", 1, undefined);
    expect([s.backupPath, s.backupEncryption, s.backupSelection, s.diagnosticReport]).toEqual(["/b/one", "unencrypted", "detected", ""]);
  });

  it("one encrypted backup is turned down with its message and a report", () => {
    const s = applyDetectionResult(base(), ok([backup("/b/one", "encrypted", "backup_encrypted")]), false, "detected", 1, undefined);
    expect(s.backupPath).toBe("");
    expect(s.backupValidationError).toBe("backup_encrypted");
    expect(s.backupDetectionMessage).toBe(ENCRYPTED_BACKUP_MESSAGE);
    expect(s.diagnosticReport).toContain("Reference: PV-EXT-011");
  });

  it("several backups from a fresh folder choice always ask", () => {
    const s = applyDetectionResult(base({ backupPath: "/b/one", backupEncryption: "unencrypted" }), ok([backup("/b/one"), backup("/b/two")]), true, "manual", 1, "/b");
    expect(s.backupPath).toBe("");
    expect(s.backupValidationError).toBeNull();
  });

  it("a repeated detection keeps a still-listed unencrypted choice", () => {
    const s = applyDetectionResult(base({ backupPath: "/b/two", backupEncryption: "unencrypted" }), ok([backup("/b/one"), backup("/b/two")]), false, "detected", 1, undefined);
    expect(s.backupPath).toBe("/b/two");
  });

  it("a vanished choice is dropped without an alert while another unencrypted backup is listed", () => {
    const s = applyDetectionResult(base({ backupPath: "/b/gone", backupEncryption: "unencrypted" }), ok([backup("/b/one"), backup("/b/two")]), false, "detected", 1, undefined);
    expect([s.backupPath, s.backupValidationError, s.diagnosticReport]).toEqual(["", null, ""]);
  });

  it("a current backup that turned encrypted is rejected", () => {
    const s = applyDetectionResult(
      base({ backupPath: "/b/two", backupEncryption: "unencrypted" }),
      ok([backup("/b/one"), backup("/b/two", "encrypted", "backup_encrypted")]),
      false,
      "detected",
      1,
      undefined,
    );
    expect([s.backupPath, s.backupValidationError]).toEqual(["", "backup_encrypted"]);
  });

  it.each([
    ["the first unknown one", [backup("/b/e", "encrypted", "backup_encrypted"), backup("/b/u", "unknown", "backup_metadata_invalid")], "backup_metadata_invalid"],
    ["the first one when none is unknown", [backup("/b/e1", "encrypted", "backup_encrypted"), backup("/b/e2", "encrypted", "backup_encrypted")], "backup_encrypted"],
  ])("with no usable backup the alert shows %s", (_name, backups, code) => {
    const s = applyDetectionResult(base(), ok(backups), false, "detected", 1, undefined);
    expect(s.backupValidationError).toBe(code);
    expect(s.backupDetectionMessage).toBe(code === "backup_encrypted" ? ENCRYPTED_BACKUP_MESSAGE : UNVERIFIED_BACKUP_MESSAGE);
  });

  it("keeps the reply's root, else the folder scanned", () => {
    expect(applyDetectionResult(base(), ok([], "/root"), true, "manual", 1, "/chosen").backupRoot).toBe("/root");
    expect(applyDetectionResult(base(), { ok: true, error: null, backup_root: null, backups: [] }, true, "manual", 1, "/chosen").backupRoot).toBe("/chosen");
  });
});

describe("applyExtractionBackupFailure", () => {
  it("marks the selected iPhone backup and keeps its path", () => {
    const s = applyExtractionBackupFailure(base({ backupPath: "/b/x", backupEncryption: "unencrypted", backupDetectionStatus: "found" }), "backup_encrypted", { backup_encryption: "encrypted" });
    expect([s.backupPath, s.backupEncryption, s.backupValidationError, s.backupDetectionStatus]).toEqual(["/b/x", "encrypted", "backup_encrypted", "idle"]);
    const other = applyExtractionBackupFailure(base({ backupPath: "/b/x" }), "backup_metadata_missing", null);
    expect(other.backupEncryption).toBe("unknown");
    expect(applyExtractionBackupFailure(base({ backupPath: "/b/x" }), "no_messages", null).backupValidationError).toBeNull();
  });
});
