import { describe, expect, it } from "vitest";
import { initialState, type AppState } from "../wizard/state";
import { AttemptRecorder, attemptStartContext } from "./attempt";
import {
  buildSupportDiagnosticReport,
  processingHistoryLines,
  recordedBuildId,
  recordedCount,
  recordedTimestamp,
  recordedVersion,
  supportReferenceCode,
} from "./supportReport";
import { recordSourceValidationReport } from "../source/iosBackups";
import { TRACE_SCHEMA } from "../codes/trace";

// A clock the test moves by hand.
function clock(start: number) {
  let now = start;
  return { now: () => now, advance: (ms: number) => (now += ms) };
}

function recorder(start = Date.UTC(2026, 0, 2, 3, 4, 5, 6)) {
  const time = clock(start);
  const seen = { report: "", phases: [] as string[] };
  const rec = new AttemptRecorder({
    now: time.now,
    setCreationPhase: (p) => seen.phases.push(p),
    setDiagnosticReport: (r) => (seen.report = r),
  });
  return { rec, time, seen };
}

const iphoneState = (): AppState => ({
  ...initialState(),
  backupTypeChosen: true,
  backupPath: "/Users/pat/Library/Application Support/MobileSync/Backup/0000-secret",
  backupSelection: "detected",
  backupEncryption: "unencrypted",
  contact: "+1 202 555 0147",
  serviceEnvironment: { environment: "production", is_staging: false },
});

const NO_MESSAGES_REPORT = [
  "Palvatrenook support diagnostic",
  "Report schema: PV-DIAG-1",
  "Reference: PV-EXT-004",
  "Generated UTC: 2026-01-02T03:04:07.506Z",
  "",
  "APPLICATION",
  "Product: Vandrel",
  "Version: 1.0.6",
  "Build: feb5e8d",
  "Platform: linux",
  "Environment: production",
  "",
  "OPERATION",
  "Journey: consumer_pdf",
  "Operation: consumer_extract",
  "Outcome: zero_match",
  "Failure stage: consumer_extracting",
  "Elapsed milliseconds: 2500",
  "",
  "SOURCE AND SELECTION",
  "Source: iphone_backup",
  "Source selected: yes",
  "Backup selection: detected",
  "Backup encryption: unencrypted",
  "Encryption checked at: source_validation",
  "Contact valid: yes",
  "Contact country: US",
  "Date mode: all",
  "Android export count: 0",
  "Channel sms_ios: yes",
  "Channel whatsapp_ios_direct: yes",
  "Channel whatsapp_ios_group: yes",
  "Channel sms_android: no",
  "Channel whatsapp_android_export: no",
  "",
  "SOURCE CHECKS (NOT INFERRED)",
  "Check backup_located: not_recorded",
  "Check backup_accessible: not_recorded",
  "Check message_database_readable: not_recorded",
  "Check contact_resolved: not_recorded",
  "Check message_filter_completed: not_recorded",
  "Check source_input_validated: passed",
  "Check protected_snapshot_verified: not_recorded",
  "Check attachment_sources_resolved: not_recorded",
  "Check stage_verified: not_recorded",
  "Check source_snapshot_cleaned: passed",
  "",
  "RESULT AND PRIVACY",
  "Matched messages: 0",
  "PDF: not_started",
  "Private workspace cleanup: not_recorded",
  "",
  "TECHNICAL ERROR",
  "Backend code: no_messages",
  "Runtime bridge: not_recorded",
  "Retryable: not_recorded",
  "",
  "PROCESSING HISTORY (LAST 24 EVENTS MAXIMUM)",
  "  consumer_preparing: completed (500 ms)",
  "  consumer_extracting: failed (2000 ms)",
  "",
  "PYTHON SOURCE MILESTONES (LAST 24 EVENTS MAXIMUM)",
  "  source_validation: completed (4 ms)",
  "  channel_sms_ios: completed (120 ms)",
  "  snapshot_cleanup: completed (9 ms)",
  "",
  "PRIVACY",
  "No message bodies, contact numbers, names, file paths or raw exceptions are included.",
  "Nothing is sent automatically; share this report only if you choose.",
].join("\n");

// Replaces whole lines of a report by their label ("Label: ") or by index range.
function withLines(report: string, changes: Record<string, string>): string {
  return report
    .split("\n")
    .map((line) => {
      const label = line.includes(": ") ? line.slice(0, line.indexOf(": ")) : null;
      return label !== null && label in changes ? `${label}: ${changes[label]}` : line;
    })
    .join("\n");
}

function replaceSection(report: string, heading: string, lines: string[]): string {
  const all = report.split("\n");
  const start = all.indexOf(heading) + 1;
  let end = start;
  while (all[end] !== "") end += 1;
  return [...all.slice(0, start), ...lines, ...all.slice(end)].join("\n");
}

describe("support report of a creation attempt", () => {
  it("a no-messages extraction is a zero match with its milestones", () => {
    const { rec, time, seen } = recorder();
    rec.startAttempt("consumer_pdf", { ...attemptStartContext(iphoneState(), true), platform: "linux" });
    time.advance(500);
    rec.enterAttemptStage("consumer_extracting");
    time.advance(2000);
    rec.updateAttemptContext({
      sourceTrace: {
        schema: TRACE_SCHEMA,
        source_checks: { source_input_validated: "passed", source_snapshot_cleaned: "passed" },
        history: [
          { stage: "source_validation", status: "completed", elapsed_ms: 4 },
          { stage: "channel_sms_ios", status: "completed", elapsed_ms: 120 },
          { stage: "snapshot_cleanup", status: "completed", elapsed_ms: 9 },
        ],
        backup_encryption: "unencrypted",
      },
      backendCode: "no_messages",
      bridgeKind: undefined,
      retryable: undefined,
      messageCount: 0,
      pdfStatus: "not_started",
    });
    rec.failAttempt("consumer_failed");
    expect(seen.report).toBe(NO_MESSAGES_REPORT);
    expect(seen.report.endsWith("\n")).toBe(false);
    expect(seen.phases).toEqual(["consumer_extracting", "consumer_failed"]);
    expect(rec.attempt).toBeNull();
  });

  it("a render failure with a code outside the vocabulary records not_recorded", () => {
    const { rec, time, seen } = recorder();
    rec.startAttempt("consumer_pdf", { ...attemptStartContext(iphoneState(), true), platform: "linux" });
    time.advance(500);
    rec.enterAttemptStage("consumer_extracting");
    time.advance(2000);
    rec.updateAttemptContext({ sourceTrace: { schema: TRACE_SCHEMA, source_checks: {}, history: [], extra: 1 }, messageCount: 42 });
    rec.enterAttemptStage("consumer_pdf");
    time.advance(300);
    rec.updateAttemptContext({ backendCode: "pdf_font_exploded", cleanupStatus: "passed", pdfStatus: "failed" });
    rec.failAttempt("consumer_failed");

    let expected = withLines(NO_MESSAGES_REPORT, {
      Reference: "PV-EXT-999",
      "Generated UTC": "2026-01-02T03:04:07.806Z",
      Operation: "consumer_pdf_render",
      Outcome: "failure",
      "Failure stage": "consumer_pdf",
      "Elapsed milliseconds": "2800",
      "Encryption checked at": "backup_selection",
      "Check source_input_validated": "not_recorded",
      "Check source_snapshot_cleaned": "not_recorded",
      "Matched messages": "42",
      PDF: "failed",
      "Private workspace cleanup": "passed",
      "Backend code": "not_recorded",
    });
    expected = replaceSection(expected, "PROCESSING HISTORY (LAST 24 EVENTS MAXIMUM)", [
      "  consumer_preparing: completed (500 ms)",
      "  consumer_extracting: completed (2000 ms)",
      "  consumer_pdf: failed (300 ms)",
    ]);
    expected = replaceSection(expected, "PYTHON SOURCE MILESTONES (LAST 24 EVENTS MAXIMUM)", ["  not_recorded"]);
    expect(seen.report).toBe(expected);
  });

  it("a reused stage goes from preparing straight to the PDF; a delivery failure keeps PDF passed", () => {
    const { rec, time, seen } = recorder();
    const android = {
      ...initialState(),
      backupType: "android" as const,
      backupTypeChosen: true,
      whatsappAndroidExports: ["/home/pat/chat.zip"],
      channels: { sms_ios: false, sms_android: false, whatsapp_ios_direct: false, whatsapp_ios_group: false, whatsapp_android_export: true },
      dateRangeMode: "30" as const,
      contactCountry: "AU",
    };
    rec.startAttempt("consumer_pdf", { ...attemptStartContext(android, true), platform: "linux", environment: undefined });
    time.advance(10);
    rec.enterAttemptStage("consumer_pdf");
    time.advance(20);
    rec.updateAttemptContext({ pdfStatus: "passed" });
    rec.enterAttemptStage("consumer_saving");
    time.advance(30);
    rec.updateAttemptContext({ backendCode: "consumer_output_already_exists", cleanupStatus: "failed" });
    rec.failAttempt("consumer_failed");

    let expected = withLines(NO_MESSAGES_REPORT, {
      Reference: "PV-EXT-999",
      "Generated UTC": "2026-01-02T03:04:05.066Z",
      Environment: "not_recorded",
      Operation: "consumer_delivery",
      Outcome: "failure",
      "Failure stage": "consumer_saving",
      "Elapsed milliseconds": "60",
      Source: "android_exports",
      "Backup selection": "not_applicable",
      "Backup encryption": "not_applicable",
      "Encryption checked at": "not_applicable",
      "Contact country": "AU",
      "Date mode": "30",
      "Android export count": "1",
      "Channel sms_ios": "no",
      "Channel whatsapp_ios_direct": "no",
      "Channel whatsapp_ios_group": "no",
      "Channel whatsapp_android_export": "yes",
      "Check source_input_validated": "not_recorded",
      "Check source_snapshot_cleaned": "not_recorded",
      "Matched messages": "not_recorded",
      PDF: "passed",
      "Private workspace cleanup": "failed",
      "Backend code": "consumer_output_already_exists",
    });
    expected = replaceSection(expected, "PROCESSING HISTORY (LAST 24 EVENTS MAXIMUM)", [
      "  consumer_preparing: completed (10 ms)",
      "  consumer_pdf: completed (20 ms)",
      "  consumer_saving: failed (30 ms)",
    ]);
    expected = replaceSection(expected, "PYTHON SOURCE MILESTONES (LAST 24 EVENTS MAXIMUM)", ["  not_recorded"]);
    expect(seen.report).toBe(expected);
  });

  it("a failure before extraction has one preparing line", () => {
    const { rec, time, seen } = recorder();
    rec.startAttempt("consumer_pdf", attemptStartContext(iphoneState(), true));
    time.advance(7);
    rec.updateAttemptContext({ cleanupStatus: "failed" });
    rec.failAttempt("consumer_failed");
    const lines = seen.report.split("\n");
    const at = lines.indexOf("PROCESSING HISTORY (LAST 24 EVENTS MAXIMUM)");
    expect(lines.slice(at + 1, at + 3)).toEqual(["  consumer_preparing: failed (7 ms)", ""]);
    expect(lines).toContain("Private workspace cleanup: failed");
    expect(lines).toContain("Failure stage: consumer_preparing");
  });

  it("completing an attempt leaves no report", () => {
    const { rec, seen } = recorder();
    rec.startAttempt("consumer_pdf", {});
    rec.completeAttempt("consumer_complete");
    expect(seen.report).toBe("");
    expect(seen.phases).toEqual(["consumer_complete"]);
  });
});

describe("support report of a failed backup check", () => {
  it("a failed detection records backup_validation_unavailable", () => {
    const state = { ...initialState(), serviceEnvironment: { environment: "staging", is_staging: true, label: "STAGING DEMO" } };
    const report = recordSourceValidationReport(state, null, "manual", 140, Date.UTC(2026, 5, 7, 8, 9, 10, 11)).diagnosticReport;
    let expected = withLines(NO_MESSAGES_REPORT, {
      Reference: "PV-EXT-012",
      "Generated UTC": "2026-06-07T08:09:10.011Z",
      Environment: "staging",
      Operation: "source_discovery",
      Outcome: "failure",
      "Failure stage": "source_validation",
      "Elapsed milliseconds": "140",
      "Source selected": "no",
      "Backup selection": "manual",
      "Backup encryption": "unknown",
      "Encryption checked at": "backup_selection",
      "Contact valid": "not_recorded",
      "Contact country": "not_recorded",
      "Date mode": "not_recorded",
      "Android export count": "not_recorded",
      "Channel sms_ios": "not_recorded",
      "Channel whatsapp_ios_direct": "not_recorded",
      "Channel whatsapp_ios_group": "not_recorded",
      "Channel sms_android": "not_recorded",
      "Channel whatsapp_android_export": "not_recorded",
      "Check source_input_validated": "not_recorded",
      "Check source_snapshot_cleaned": "not_recorded",
      "Matched messages": "not_recorded",
      "Backend code": "backup_validation_unavailable",
    });
    expected = replaceSection(expected, "PROCESSING HISTORY (LAST 24 EVENTS MAXIMUM)", ["  source_validation: failed (140 ms)"]);
    expected = replaceSection(expected, "PYTHON SOURCE MILESTONES (LAST 24 EVENTS MAXIMUM)", ["  not_recorded"]);
    // jsdom has no platform text, which classifies as "other"
    expected = withLines(expected, { Platform: "other" });
    expect(report).toBe(expected);
  });

  it("an encrypted backup names its code and bridge kind", () => {
    const backup = {
      id: "x",
      path: "/b/x",
      modified_at_epoch_ms: 1,
      manifest_exists: true,
      encryption_status: "encrypted" as const,
      encryption_error_code: "backup_encrypted",
      encryption_bridge_kind: "runtime_timeout",
    };
    const lines = recordSourceValidationReport(initialState(), backup, "detected", 5).diagnosticReport.split("\n");
    expect(lines).toContain("Reference: PV-EXT-011");
    expect(lines).toContain("Backend code: backup_encrypted");
    expect(lines).toContain("Runtime bridge: runtime_timeout");
    expect(lines).toContain("Backup encryption: encrypted");
    expect(lines).toContain("Environment: not_recorded");
  });
});

describe("value rules", () => {
  it.each([
    ["2026-01-02T03:04:05Z", "2026-01-02T03:04:05.000Z"],
    ["2026-01-02T03:04:05.1Z", "2026-01-02T03:04:05.100Z"],
    ["2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"],
    ["2023-02-29T00:00:00Z", "not_recorded"],
    ["2026-01-02T24:00:00Z", "not_recorded"],
    ["2026-01-02T03:04:05.1234Z", "not_recorded"],
    ["2026-01-02T03:04:05+00:00", "not_recorded"],
    ["2026-01-02 03:04:05Z", "not_recorded"],
    [1767323045000, "not_recorded"],
  ])("recordedTimestamp(%j) is %s", (value, text) => {
    expect(recordedTimestamp(value)).toBe(text);
  });

  it.each([
    [recordedBuildId, "FEB5E8D", "feb5e8d"],
    [recordedBuildId, "feb5e8", "not_recorded"],
    [recordedBuildId, "a".repeat(41), "not_recorded"],
    [recordedBuildId, "feb5e8g", "not_recorded"],
    [recordedVersion, "1.0.6", "1.0.6"],
    [recordedVersion, "v12.3.4.5-rc.1", "v12.3.4.5-rc.1"],
    [recordedVersion, "1.0.6.7.8", "not_recorded"],
    [recordedVersion, "1.0.6-", "not_recorded"],
    [recordedVersion, "1.0.6-" + "a".repeat(25), "not_recorded"],
    [recordedVersion, "1234.0", "not_recorded"],
    [recordedCount, 0, "0"],
    [recordedCount, 1_000_000_000, "1000000000"],
    [recordedCount, 1_000_000_001, "not_recorded"],
    [recordedCount, -1, "not_recorded"],
    [recordedCount, 2.5, "not_recorded"],
    [recordedCount, "3", "not_recorded"],
  ])("%o(%j) is %s", (rule, value, text) => {
    expect((rule as (v: unknown) => string)(value)).toBe(text);
  });

  it.each([
    ["backup_encrypted", "PV-EXT-011"],
    ["backup_metadata_missing", "PV-EXT-012"],
    ["backup_validation_unavailable", "PV-EXT-012"],
    ["no_messages", "PV-EXT-004"],
    ["whatsapp_android_export_missing", "PV-EXT-010"],
    ["staging_cleanup_failed", "PV-EXT-030"],
    ["ios_manifest_missing", "PV-EXT-999"],
    [undefined, "PV-EXT-999"],
  ])("supportReferenceCode(%j) is %s", (code, reference) => {
    expect(supportReferenceCode(code)).toBe(reference);
  });

  it("processing history skips entries outside the vocabularies and keeps the last 24", () => {
    expect(processingHistoryLines("x")).toEqual(["  not_recorded"]);
    expect(processingHistoryLines([])).toEqual(["  not_recorded"]);
    expect(
      processingHistoryLines([
        null,
        { stage: "consumer_pdf", status: "bogus", elapsedMs: 1 },
        { stage: "source_validation", status: "skipped", elapsedMs: -4 },
      ]),
    ).toEqual(["  source_validation: skipped (not_recorded ms)"]);
    const many = Array.from({ length: 30 }, (_, i) => ({ stage: "consumer_pdf", status: "completed", elapsedMs: i }));
    const lines = processingHistoryLines(many);
    expect(lines).toHaveLength(24);
    expect(lines[0]).toBe("  consumer_pdf: completed (6 ms)");
  });

  it("never prints a value from outside its vocabulary", () => {
    const report = buildSupportDiagnosticReport({
      platform: "/Users/pat",
      environment: "Pat's laptop",
      contactCountry: "us",
      backendCode: "Hello Pat, see /tmp/x",
      channels: ["sms_ios"],
    });
    expect(report).not.toMatch(/Pat|\/tmp|\bus\b/);
    expect(report).toContain("Channel sms_ios: not_recorded");
  });
});
