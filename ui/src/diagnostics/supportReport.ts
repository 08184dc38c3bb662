import { acceptDiagnosticTrace } from "../codes/trace";
import {
  bridgeErrorKinds,
  diagnosticOperations,
  diagnosticStages,
  encryptionStates,
  historyLimit,
  inVocabulary,
  knownBackendCode,
  NOT_RECORDED,
  sourceCheckNames,
} from "../codes/vocabularies";

// The report's inputs. Every key may be missing, and every value is treated
// as untrusted: only what passes its rule is printed.
export type ReportInput = {
  appVersion?: unknown;
  buildSha?: unknown;
  platform?: unknown;
  environment?: unknown;
  journey?: unknown;
  operation?: unknown;
  sourceType?: unknown;
  sourceSelected?: unknown;
  backupSelection?: unknown;
  backupEncryption?: unknown;
  backupEncryptionCheckedAt?: unknown;
  contactValid?: unknown;
  contactCountry?: unknown;
  dateRangeMode?: unknown;
  channels?: unknown;
  androidExportCount?: unknown;
  pdfStatus?: unknown;
  sourceTrace?: unknown;
  backendCode?: unknown;
  bridgeKind?: unknown;
  retryable?: unknown;
  messageCount?: unknown;
  cleanupStatus?: unknown;
  generatedAt?: unknown;
  outcome?: unknown;
  failureStage?: unknown;
  elapsedMs?: unknown;
  history?: unknown;
};

export const reportChannels = [
  "sms_ios",
  "whatsapp_ios_direct",
  "whatsapp_ios_group",
  "sms_android",
  "whatsapp_android_export",
] as const;

const statusValues = ["not_started", "running", "passed", "failed", "not_applicable", "unknown"];
const historyStatuses = ["started", "completed", "failed", "skipped"];

export function recordedYesNo(value: unknown): string {
  if (value === true) return "yes";
  if (value === false) return "no";
  return NOT_RECORDED;
}

export function recordedCount(value: unknown): string {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 1_000_000_000) return NOT_RECORDED;
  return String(value);
}

const TIMESTAMP = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?Z$/;

export function recordedTimestamp(value: unknown): string {
  if (typeof value !== "string") return NOT_RECORDED;
  const match = TIMESTAMP.exec(value);
  if (!match) return NOT_RECORDED;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const millis = match[7] ? Number(match[7].padEnd(3, "0")) : 0;
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, millis);
  // A date that rolls over (30 February, hour 24) does not name a real instant.
  if (
    Number.isNaN(date.getTime()) ||
    date.getUTCFullYear() !== year ||
    date.getUTCMonth() !== month - 1 ||
    date.getUTCDate() !== day ||
    date.getUTCHours() !== hour ||
    date.getUTCMinutes() !== minute ||
    date.getUTCSeconds() !== second
  ) {
    return NOT_RECORDED;
  }
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}T${pad(hour)}:${pad(minute)}:${pad(second)}.${pad(millis, 3)}Z`;
}

export function recordedBuildId(value: unknown): string {
  return typeof value === "string" && /^[0-9a-fA-F]{7,40}$/.test(value) ? value.toLowerCase() : NOT_RECORDED;
}

export function recordedVersion(value: unknown): string {
  return typeof value === "string" && /^v?\d{1,3}(?:\.\d{1,3}){0,3}(?:-[A-Za-z0-9.]{1,24})?$/.test(value)
    ? value
    : NOT_RECORDED;
}

function recordedCountry(value: unknown): string {
  return typeof value === "string" && /^[A-Z]{2}$/.test(value) ? value : NOT_RECORDED;
}

// Support reference codes by backend code; every other code, "not_recorded"
// included, is PV-EXT-999.
const referenceCodes: Readonly<Record<string, string>> = {
  backup_encrypted: "PV-EXT-011",
  backup_metadata_missing: "PV-EXT-012",
  backup_metadata_unreadable: "PV-EXT-012",
  backup_metadata_invalid: "PV-EXT-012",
  backup_validation_unavailable: "PV-EXT-012",
  no_messages: "PV-EXT-004",
  consumer_source_missing: "PV-EXT-010",
  whatsapp_android_export_missing: "PV-EXT-010",
  staging_cleanup_failed: "PV-EXT-030",
};

export function supportReferenceCode(backendCode: unknown): string {
  const code = knownBackendCode(backendCode);
  return Object.prototype.hasOwnProperty.call(referenceCodes, code) ? referenceCodes[code] : "PV-EXT-999";
}

export function processingHistoryLines(history: unknown): string[] {
  if (!Array.isArray(history)) return ["  not_recorded"];
  const lines: string[] = [];
  for (const entry of history.slice(-historyLimit)) {
    if (entry === null || typeof entry !== "object" || Array.isArray(entry)) continue;
    const event = entry as Record<string, unknown>;
    const stage = inVocabulary(diagnosticStages, event.stage);
    const status = inVocabulary(historyStatuses, event.status);
    if (stage === NOT_RECORDED || status === NOT_RECORDED) continue;
    lines.push(`  ${stage}: ${status} (${recordedCount(event.elapsedMs)} ms)`);
  }
  return lines.length ? lines : ["  not_recorded"];
}

export function buildSupportDiagnosticReport(input: ReportInput): string {
  const trace = acceptDiagnosticTrace(input.sourceTrace);
  const traceEncryption = trace && trace.backup_encryption !== undefined ? trace.backup_encryption : undefined;
  const channels =
    input.channels !== null && typeof input.channels === "object" && !Array.isArray(input.channels)
      ? (input.channels as Record<string, unknown>)
      : {};
  const milestoneLines =
    trace && trace.history.length
      ? trace.history.map((event) => `  ${event.stage}: ${event.status} (${recordedCount(event.elapsed_ms)} ms)`)
      : ["  not_recorded"];

  const lines = [
    "Palvatrenook support diagnostic",
    "Report schema: PV-DIAG-1",
    "Reference: " + supportReferenceCode(input.backendCode),
    "Generated UTC: " + recordedTimestamp(input.generatedAt),
    "",
    "APPLICATION",
    "Product: Vandrel",
    "Version: " + recordedVersion(input.appVersion),
    "Build: " + recordedBuildId(input.buildSha),
    "Platform: " + inVocabulary(["macos", "windows", "linux", "other"], input.platform),
    "Environment: " + inVocabulary(["production", "staging", "staging-experimental"], input.environment),
    "",
    "OPERATION",
    "Journey: " + inVocabulary(["consumer_pdf"], input.journey),
    "Operation: " + inVocabulary(diagnosticOperations, input.operation),
    "Outcome: " + inVocabulary(["failure", "zero_match", "cancelled", "success", "unknown"], input.outcome),
    "Failure stage: " + inVocabulary(diagnosticStages, input.failureStage),
    "Elapsed milliseconds: " + recordedCount(input.elapsedMs),
    "",
    "SOURCE AND SELECTION",
    "Source: " + inVocabulary(["iphone_backup", "android_exports"], input.sourceType),
    "Source selected: " + recordedYesNo(input.sourceSelected),
    "Backup selection: " + inVocabulary(["detected", "manual", "not_applicable"], input.backupSelection),
    "Backup encryption: " +
      inVocabulary(encryptionStates, traceEncryption !== undefined ? traceEncryption : input.backupEncryption),
    "Encryption checked at: " +
      (traceEncryption !== undefined
        ? "source_validation"
        : inVocabulary(["backup_selection", "source_validation", "not_applicable"], input.backupEncryptionCheckedAt)),
    "Contact valid: " + recordedYesNo(input.contactValid),
    "Contact country: " + recordedCountry(input.contactCountry),
    "Date mode: " + inVocabulary(["all", "30", "90", "custom"], input.dateRangeMode),
    "Android export count: " + recordedCount(input.androidExportCount),
    ...reportChannels.map((key) => `Channel ${key}: ${recordedYesNo(channels[key])}`),
    "",
    "SOURCE CHECKS (NOT INFERRED)",
    ...sourceCheckNames.map(
      (name) =>
        `Check ${name}: ${inVocabulary(statusValues, trace && Object.prototype.hasOwnProperty.call(trace.source_checks, name) ? trace.source_checks[name] : undefined)}`,
    ),
    "",
    "RESULT AND PRIVACY",
    "Matched messages: " + recordedCount(input.messageCount),
    "PDF: " + inVocabulary(statusValues, input.pdfStatus),
    "Private workspace cleanup: " + inVocabulary(statusValues, input.cleanupStatus),
    "",
    "TECHNICAL ERROR",
    "Backend code: " + knownBackendCode(input.backendCode),
    "Runtime bridge: " + inVocabulary(bridgeErrorKinds, input.bridgeKind),
    "Retryable: " + recordedYesNo(input.retryable),
    "",
    `PROCESSING HISTORY (LAST ${historyLimit} EVENTS MAXIMUM)`,
    ...processingHistoryLines(input.history),
    "",
    `PYTHON SOURCE MILESTONES (LAST ${historyLimit} EVENTS MAXIMUM)`,
    ...milestoneLines,
    "",
    "PRIVACY",
    "No message bodies, contact numbers, names, file paths or raw exceptions are included.",
    "Nothing is sent automatically; share this report only if you choose.",
  ];
  return lines.join("\n");
}
