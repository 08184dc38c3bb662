// The running creation attempt: timings and context gathered while a PDF is
// being made, turned into a support report if the attempt fails. It is working
// data, not view state: changing it never redraws anything by itself.
import { APP_VERSION, BUILD_SHA, isoUtc, nowMs, pagePlatform, platformFamily } from "../host/client";
import type { AppState } from "../wizard/state";
import { buildSupportDiagnosticReport, type ReportInput } from "./supportReport";
import { historyLimit, knownBackendCode } from "../codes/vocabularies";

export type AttemptEvent = { stage: string; status: "started" | "completed" | "failed"; elapsedMs: number };

export type AttemptDiagnostics = {
  startedAtMs: number;
  stageStartedAtMs: number;
  activeStage: string;
  history: AttemptEvent[];
  context: ReportInput;
};

export type AttemptHooks = {
  setCreationPhase: (phase: string) => void;
  setDiagnosticReport: (report: string) => void;
  now?: () => number;
};

export function applicationContext(serviceEnvironment: AppState["serviceEnvironment"]): ReportInput {
  const context: ReportInput = {
    appVersion: APP_VERSION,
    buildSha: BUILD_SHA,
    platform: platformFamily(pagePlatform()),
  };
  if (serviceEnvironment) context.environment = serviceEnvironment.environment;
  return context;
}

export function attemptStartContext(state: AppState, contactValid: boolean): ReportInput {
  const iphone = state.backupType === "iphone";
  return {
    ...applicationContext(state.serviceEnvironment),
    journey: "consumer_pdf",
    operation: "consumer_extract",
    sourceType: iphone ? "iphone_backup" : "android_exports",
    sourceSelected: iphone
      ? state.backupPath !== ""
      : state.backupPath !== "" || state.whatsappAndroidExports.length > 0,
    backupSelection: iphone ? state.backupSelection : "not_applicable",
    backupEncryption: iphone ? state.backupEncryption : "not_applicable",
    backupEncryptionCheckedAt: iphone ? "backup_selection" : "not_applicable",
    contactValid,
    contactCountry: state.contactCountry,
    dateRangeMode: state.dateRangeMode,
    channels: { ...state.channels },
    androidExportCount: state.whatsappAndroidExports.length,
    pdfStatus: "not_started",
  };
}

export class AttemptRecorder {
  attempt: AttemptDiagnostics | null = null;
  private readonly hooks: AttemptHooks;

  constructor(hooks: AttemptHooks) {
    this.hooks = hooks;
  }

  private now(): number {
    return (this.hooks.now ?? nowMs)();
  }

  startAttempt(_journey: "consumer_pdf", startContext: ReportInput): void {
    const now = this.now();
    this.attempt = {
      startedAtMs: now,
      stageStartedAtMs: now,
      activeStage: "consumer_preparing",
      history: [{ stage: "consumer_preparing", status: "started", elapsedMs: 0 }],
      context: { ...startContext },
    };
    this.hooks.setDiagnosticReport("");
  }

  updateAttemptContext(fields: ReportInput): void {
    if (!this.attempt) return;
    for (const [key, value] of Object.entries(fields)) {
      const context = this.attempt.context as Record<string, unknown>;
      if (value === undefined) delete context[key];
      else context[key] = value;
    }
  }

  private closeAttemptStage(status: "completed" | "failed"): void {
    const attempt = this.attempt;
    if (!attempt) return;
    const last = attempt.history[attempt.history.length - 1];
    if (!last || last.status !== "started") return;
    last.status = status;
    last.elapsedMs = Math.max(0, this.now() - attempt.stageStartedAtMs);
  }

  enterAttemptStage(stage: string): void {
    const attempt = this.attempt;
    if (attempt) {
      this.closeAttemptStage("completed");
      attempt.activeStage = stage;
      attempt.stageStartedAtMs = this.now();
      attempt.history.push({ stage, status: "started", elapsedMs: 0 });
      if (stage === "consumer_extracting") attempt.context.operation = "consumer_extract";
      if (stage === "consumer_pdf") {
        attempt.context.operation = "consumer_pdf_render";
        attempt.context.pdfStatus = "running";
      }
      if (stage === "consumer_saving") attempt.context.operation = "consumer_delivery";
    }
    this.hooks.setCreationPhase(stage);
  }

  failAttempt(phase: string): void {
    const attempt = this.attempt;
    if (attempt) {
      this.closeAttemptStage("failed");
      const now = this.now();
      const code = knownBackendCode(attempt.context.backendCode);
      const report = buildSupportDiagnosticReport({
        ...attempt.context,
        generatedAt: isoUtc(now),
        outcome: code === "no_messages" ? "zero_match" : "failure",
        failureStage: attempt.activeStage,
        elapsedMs: Math.max(0, now - attempt.startedAtMs),
        history: attempt.history.slice(-historyLimit).map((event) => ({ ...event })),
      });
      this.attempt = null;
      this.hooks.setDiagnosticReport(report);
    }
    this.hooks.setCreationPhase(phase);
  }

  completeAttempt(phase: string): void {
    this.closeAttemptStage("completed");
    this.attempt = null;
    this.hooks.setCreationPhase(phase);
  }
}
