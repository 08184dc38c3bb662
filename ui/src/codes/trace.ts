import { encryptionStates, engineMilestones, historyLimit, isMember, traceSourceChecks } from "./vocabularies";

export const TRACE_SCHEMA = "palvatrenook_consumer_diagnostics_v1";

export type TraceEvent = { stage: string; status: "completed" | "failed"; elapsed_ms: number };

export type AcceptedTrace = {
  schema: typeof TRACE_SCHEMA;
  source_checks: Record<string, "passed" | "failed">;
  history: TraceEvent[];
  backup_encryption?: string;
};

const MAX_ELAPSED_MS = 1_000_000_000;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function hasExactKeys(record: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(record);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(record, key));
}

// A trace that breaks any rule is dropped whole: a partly trusted trace could
// carry text the report must never show.
export function acceptDiagnosticTrace(value: unknown): AcceptedTrace | null {
  if (!isPlainObject(value)) return null;
  const withEncryption = hasExactKeys(value, ["backup_encryption", "history", "schema", "source_checks"]);
  if (!withEncryption && !hasExactKeys(value, ["history", "schema", "source_checks"])) return null;
  if (value.schema !== TRACE_SCHEMA) return null;
  if (withEncryption && !isMember(encryptionStates, value.backup_encryption)) return null;

  const checks = value.source_checks;
  if (!isPlainObject(checks)) return null;
  const checkNames = Object.keys(checks);
  if (checkNames.length > traceSourceChecks.length) return null;
  const sourceChecks: Record<string, "passed" | "failed"> = {};
  for (const name of checkNames) {
    const result = checks[name];
    if (!traceSourceChecks.includes(name)) return null;
    if (result !== "passed" && result !== "failed") return null;
    sourceChecks[name] = result;
  }

  const history = value.history;
  if (!Array.isArray(history) || history.length > historyLimit) return null;
  const events: TraceEvent[] = [];
  for (const entry of history) {
    if (!isPlainObject(entry) || !hasExactKeys(entry, ["elapsed_ms", "stage", "status"])) return null;
    if (!isMember(engineMilestones, entry.stage)) return null;
    if (entry.status !== "completed" && entry.status !== "failed") return null;
    const elapsed = entry.elapsed_ms;
    if (typeof elapsed !== "number" || !Number.isInteger(elapsed) || elapsed < 0 || elapsed > MAX_ELAPSED_MS) return null;
    events.push({ stage: entry.stage, status: entry.status, elapsed_ms: elapsed });
  }

  const accepted: AcceptedTrace = { schema: TRACE_SCHEMA, source_checks: sourceChecks, history: events };
  if (withEncryption) accepted.backup_encryption = value.backup_encryption as string;
  return accepted;
}
