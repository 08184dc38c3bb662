import { describe, expect, it } from "vitest";
import { acceptDiagnosticTrace, TRACE_SCHEMA } from "./trace";
import { backendErrorCodes, bridgeErrorKinds, knownBackendCode, sourceCheckNames, traceSourceChecks } from "./vocabularies";

const event = (extra: Record<string, unknown> = {}) => ({ stage: "source_validation", status: "completed", elapsed_ms: 12, ...extra });
const trace = (extra: Record<string, unknown> = {}) => ({ schema: TRACE_SCHEMA, source_checks: {}, history: [], ...extra });

describe("vocabularies", () => {
  it("hold their fixed sizes", () => {
    expect(backendErrorCodes).toHaveLength(93);
    expect(new Set(backendErrorCodes).size).toBe(93);
    expect(bridgeErrorKinds).toHaveLength(14);
    expect(sourceCheckNames).toHaveLength(10);
    expect(traceSourceChecks).toEqual([
      "source_input_validated",
      "protected_snapshot_verified",
      "attachment_sources_resolved",
      "stage_verified",
      "source_snapshot_cleaned",
    ]);
  });

  it.each([
    ["no_messages", "no_messages"],
    ["python_request_invalid", "python_request_invalid"],
    ["NO_MESSAGES", "not_recorded"],
    ["ios_manifest_missing", "not_recorded"],
    ["update_operation_blocked", "not_recorded"],
    [null, "not_recorded"],
    [4, "not_recorded"],
    [undefined, "not_recorded"],
    [["no_messages"], "not_recorded"],
  ])("knownBackendCode(%j) is %s", (value, code) => {
    expect(knownBackendCode(value)).toBe(code);
  });
});

describe("acceptDiagnosticTrace", () => {
  const fullHistory = Array.from({ length: 24 }, () => event());

  it.each([
    ["the empty trace", trace()],
    ["a trace with backup_encryption", trace({ backup_encryption: "not_applicable" })],
    ["24 history events", trace({ history: fullHistory })],
    ["elapsed_ms at its limit", trace({ history: [event({ elapsed_ms: 1_000_000_000 })] })],
    ["elapsed_ms 0 and a failed event", trace({ history: [event({ elapsed_ms: 0, status: "failed" })] })],
    [
      "all five checks",
      trace({ source_checks: Object.fromEntries(traceSourceChecks.map((n, i) => [n, i % 2 ? "failed" : "passed"])) }),
    ],
  ])("accepts %s", (_name, value) => {
    expect(acceptDiagnosticTrace(value)).not.toBeNull();
  });

  it.each([
    ["null", null],
    ["an array", [trace()]],
    ["a text", JSON.stringify(trace())],
    ["a missing key", { schema: TRACE_SCHEMA, history: [] }],
    ["an extra key", trace({ note: "x" })],
    ["another schema version", trace({ schema: "palvatrenook_consumer_diagnostics_v2" })],
    ["backup_encryption null", trace({ backup_encryption: null })],
    ["backup_encryption outside its states", trace({ backup_encryption: "partial" })],
    ["source_checks as an array", trace({ source_checks: [] })],
    ["source_checks null", trace({ source_checks: null })],
    ["a report-only check", trace({ source_checks: { backup_located: "passed" } })],
    [
      "a sixth check",
      trace({ source_checks: { ...Object.fromEntries(traceSourceChecks.map((n) => [n, "passed"])), extra_check: "passed" } }),
    ],
    ["a check in capitals", trace({ source_checks: { stage_verified: "PASSED" } })],
    ["a check with a trailing blank", trace({ source_checks: { stage_verified: "passed " } })],
    ["history as an object", trace({ history: {} })],
    ["25 history events", trace({ history: [...fullHistory, event()] })],
    ["an event with a fourth key", trace({ history: [event({ note: 1 })] })],
    ["an event without elapsed_ms", trace({ history: [{ stage: "source_validation", status: "completed" }] })],
    ["an attempt stage", trace({ history: [event({ stage: "consumer_pdf" })] })],
    ["a started status", trace({ history: [event({ status: "started" })] })],
    ["elapsed_ms over the limit", trace({ history: [event({ elapsed_ms: 1_000_000_001 })] })],
    ["elapsed_ms -1", trace({ history: [event({ elapsed_ms: -1 })] })],
    ["elapsed_ms 1.5", trace({ history: [event({ elapsed_ms: 1.5 })] })],
    ["elapsed_ms as a text", trace({ history: [event({ elapsed_ms: "12" })] })],
    ["a null event", trace({ history: [null] })],
  ])("refuses %s", (_name, value) => {
    expect(acceptDiagnosticTrace(value)).toBeNull();
  });

  it("keeps only the checked values, in their input order", () => {
    const accepted = acceptDiagnosticTrace({
      history: [event({ stage: "snapshot_cleanup", elapsed_ms: 3 })],
      source_checks: { stage_verified: "failed", source_input_validated: "passed" },
      schema: TRACE_SCHEMA,
    });
    expect(accepted).toEqual({
      schema: TRACE_SCHEMA,
      source_checks: { stage_verified: "failed", source_input_validated: "passed" },
      history: [{ stage: "snapshot_cleanup", status: "completed", elapsed_ms: 3 }],
    });
    expect(Object.keys(accepted!.source_checks)).toEqual(["stage_verified", "source_input_validated"]);
    expect(accepted).not.toHaveProperty("backup_encryption");
  });
});
