// The road from a finished selection to a delivered export, and the share ZIP
// made from it afterwards. Each flow reads the root view's state at the moment
// it needs it (the state may move on while a host call is awaited) and writes
// its outcome back into the view's fields; the panels only draw those fields.
import { attemptStartContext, type AttemptRecorder } from "../diagnostics/attempt";
import { knownBackendCode } from "../codes/vocabularies";
import {
  beginUpdateProtectedWorkflow,
  createConsumerShareZip,
  deliverConsumerExport,
  discardConsumerPdf,
  discardConsumerStage,
  finishUpdateProtectedWorkflow,
  generateConsumerPdf,
  nowMs,
  openDialog,
  openFileWithDefaultApp,
  pagePlatform,
  platformFamily,
  recordProductSuccessEvent,
  resolveDirectory,
  revealItemInDir,
  runConsumerExtraction,
  suggestOutputNames,
} from "../host/client";
import { buildExtractionRequest, extractionSelection } from "../request/extractionRequest";
import { cleanupFailureText } from "../rules/sentences";
import { applyExtractionBackupFailure } from "../source/iosBackups";
import { busy, contactValid, sourceStepComplete, typesStepComplete } from "../wizard/derived";
import { resetWizard } from "../wizard/navigation";
import type { AppState, CreationPhase } from "../wizard/state";
import { messagesStepComplete } from "../wizard/stepRules";
import { selectionFingerprint } from "./selectionFingerprint";

export const LEASE_START_TEXT = "Palvatrenook couldn't safely start this operation. Please try again.";
export const LEASE_RELEASE_TEXT =
  "Palvatrenook couldn't confirm its update safety lock was released. Restart Palvatrenook before performing another operation or updating.";
export const STEPS_INCOMPLETE_TEXT = "Complete the previous steps first.";
export const FOLDER_CHOOSER_TITLE = "Choose where to save your Conversation PDF";
export const FOLDER_CHOOSER_FAILED_TEXT = "Palvatrenook couldn't open the folder chooser. Please try again.";
export const EXTRACTION_FALLBACK_TEXT = "Conversation extraction did not complete. Please try again.";
export const EMPTY_RESULT_TEXT = "Extraction returned an unexpected empty result. Please try again.";
export const NO_BUNDLE_TEXT = "Conversation extraction succeeded but no bundle directory was returned.";
export const COMPACTION_FAILED_TEXT =
  "Your Conversation PDF and attachments were saved, but Palvatrenook could not fully remove temporary extracted message data. Close Palvatrenook and contact support.";
export const TEMP_PDF_NOT_REMOVED_TEXT = "The Conversation export was saved, but its temporary PDF could not be removed.";
export const OUTPUT_EXISTS_TEXT =
  "A Conversation export with that name already exists in this folder. Choose a different folder or try again.";
export const ATTACHMENT_CHANGED_TEXT =
  "An attachment was missing or changed. The incomplete export was not saved. Try extracting again.";
export const EXPORT_NOT_SAVED_TEXT = "The Conversation export could not be saved.";
export const WINDOWS_FOLDER_HINT = "Click Try again, then choose Downloads or another local folder.";
export const TEMP_PDF_FAILURE_PART = "Palvatrenook could not remove its temporary PDF.";
export const ZIP_EXISTS_TEXT = "A ZIP with this name already exists next to your saved PDF folder. Nothing was overwritten.";
export const ZIP_SOURCE_CHANGED_TEXT =
  "The saved PDF or attachments have been moved or changed. No ZIP was created. Your saved PDF folder remains available.";
export const ZIP_FAILED_TEXT =
  "The ZIP could not be created. Your saved Conversation PDF and attachments remain available. Please try again.";
export const OPEN_PDF_FAILED_TEXT = "Could not open the Conversation PDF in your system PDF viewer.";
export const REVEAL_FAILED_TEXT = "Could not show the Conversation PDF in its folder.";

const attachmentCodes = ["attachment_source_missing_or_unsafe", "attachment_hash_mismatch", "attachment_size_mismatch"];
const zipSourceChangedCodes = [
  "attachment_source_missing_or_unsafe",
  "attachment_size_mismatch",
  "attachment_hash_mismatch",
  "unexpected_consumer_attachment",
  "unexpected_consumer_export_file",
  "consumer_source_changed",
  "consumer_pdf_missing_or_unsafe",
  "consumer_pdf_invalid",
  "consumer_export_folder_invalid",
];

type Updater = (s: AppState) => AppState;

export type FlowHost = {
  get: () => AppState;
  apply: (change: Updater | Partial<AppState>) => void;
  attempt: AttemptRecorder;
};

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// The code of a failed render, naming, delivery or share ZIP: the rejection
// when it is a text, else its code field, else its message.
export function failureCode(failure: unknown): string {
  if (typeof failure === "string") return failure;
  const r = record(failure);
  if (r) {
    if (typeof r.code === "string" && r.code !== "") return r.code;
    if (typeof r.message === "string" && r.message !== "") return r.message;
  }
  return "";
}

// Only the digits 0-9 count; the last four of them (all when fewer).
export function phoneEnding(contactPhoneNumber: string): string {
  return contactPhoneNumber.replace(/[^0-9]/g, "").slice(-4);
}

export type SavingFailure = {
  code: string;
  windowsSaving: boolean;
  pdfNotRemoved: boolean;
  stageNotRemoved: boolean;
};

export function savingFailureMessage(f: SavingFailure): string {
  let main: string;
  if (f.code === "consumer_output_already_exists") main = OUTPUT_EXISTS_TEXT;
  else if (attachmentCodes.includes(f.code)) main = ATTACHMENT_CHANGED_TEXT;
  else if (f.code !== "") main = f.code;
  else main = EXPORT_NOT_SAVED_TEXT;
  const parts = [
    main,
    f.windowsSaving ? WINDOWS_FOLDER_HINT : "",
    f.pdfNotRemoved ? TEMP_PDF_FAILURE_PART : "",
    f.stageNotRemoved ? cleanupFailureText : "",
  ];
  return parts.filter((p) => p !== "").join(" ");
}

export function shareZipFailureMessage(code: string): string {
  if (code === "consumer_output_already_exists") return ZIP_EXISTS_TEXT;
  if (zipSourceChangedCodes.includes(code)) return ZIP_SOURCE_CHANGED_TEXT;
  return ZIP_FAILED_TEXT;
}

// Thrown inside the saving steps for a reply that lacks what the next step needs.
class IncompleteReply {
  readonly code = "";
}

export class CreationFlows {
  // Flags read by the next click before the view has been redrawn.
  folderChooserOpenRef = false;
  protectedWorkflowActive = false;
  readonly pendingDiscards = new Map<string, Promise<boolean>>();
  private readonly host: FlowHost;

  constructor(host: FlowHost) {
    this.host = host;
  }

  private get s(): AppState {
    return this.host.get();
  }

  private apply(change: Updater | Partial<AppState>): void {
    this.host.apply(change);
  }

  startCreationProgress(phase: CreationPhase): void {
    this.apply({ creationPhase: phase, creationStartedAt: nowMs(), elapsedSeconds: 0 });
  }

  // The body runs between taking and releasing an update-protection lease, so
  // that no update installs while files are being written. A lease that could
  // not be released keeps every later protected flow from starting.
  async runProtectedWorkflow(body: () => Promise<void>, sink: (text: string) => void): Promise<void> {
    if (this.protectedWorkflowActive) return;
    this.protectedWorkflowActive = true;
    let leaseId: string;
    try {
      const lease = await beginUpdateProtectedWorkflow();
      if (typeof lease !== "string" || lease === "") throw new Error("no lease id");
      leaseId = lease;
    } catch {
      sink(LEASE_START_TEXT);
      this.protectedWorkflowActive = false;
      return;
    }
    try {
      await body();
    } catch {
      // the body records its own failures; the lease is released all the same
    }
    try {
      await finishUpdateProtectedWorkflow(leaseId);
      this.protectedWorkflowActive = false;
    } catch {
      sink(LEASE_RELEASE_TEXT);
    }
  }

  startConversationPdf = (): void => {
    if (busy(this.s) || this.folderChooserOpenRef || this.protectedWorkflowActive) return;
    void this.runProtectedWorkflow(
      () => this.createConversationPdf(),
      (text) => this.apply({ actionError: text }),
    );
  };

  startShareZip = (): void => {
    if (busy(this.s) || this.protectedWorkflowActive) return;
    void this.runProtectedWorkflow(
      () => this.createShareZip(),
      (text) => this.apply({ shareZipError: text }),
    );
  };

  // Requests for the same path share one host call.
  discardStage(path: string): Promise<boolean> {
    if (path === "") return Promise.resolve(true);
    const inFlight = this.pendingDiscards.get(path);
    if (inFlight) return inFlight;
    this.apply({ discardingStage: true });
    const run = (async () => {
      try {
        await discardConsumerStage(path);
        this.apply((s) => ({ ...s, stageBundleDir: s.stageBundleDir === path ? "" : s.stageBundleDir, cleanupWarning: "" }));
        return true;
      } catch {
        this.apply({ cleanupWarning: cleanupFailureText });
        return false;
      } finally {
        this.pendingDiscards.delete(path);
        this.apply({ discardingStage: this.pendingDiscards.size > 0 });
      }
    })();
    this.pendingDiscards.set(path, run);
    return run;
  }

  // Asks for the destination folder: a path, null when cancelled; throws when
  // the chooser could not be shown.
  private async chooseFolder(): Promise<string | null> {
    const windows = platformFamily(pagePlatform()) === "windows";
    const defaultPath = await resolveDirectory(windows ? "download" : "document");
    if (typeof defaultPath !== "string") throw new Error("no default folder");
    const chosen = await openDialog({ title: FOLDER_CHOOSER_TITLE, defaultPath, directory: true, multiple: false });
    return typeof chosen === "string" && chosen !== "" ? chosen : null;
  }

  async createConversationPdf(): Promise<void> {
    const { attempt } = this.host;
    if (busy(this.s) || this.folderChooserOpenRef) return;
    const start = this.s;
    if (!sourceStepComplete(start) || !messagesStepComplete(start) || !typesStepComplete(start)) {
      this.apply({ extractionError: STEPS_INCOMPLETE_TEXT });
      return;
    }

    this.folderChooserOpenRef = true;
    this.apply({ folderChooserOpen: true });
    let outputParent: string | null;
    try {
      outputParent = await this.chooseFolder();
    } catch {
      this.apply({ actionError: FOLDER_CHOOSER_FAILED_TEXT });
      return;
    } finally {
      this.folderChooserOpenRef = false;
      this.apply({ folderChooserOpen: false });
    }
    if (outputParent === null) return;

    attempt.startAttempt("consumer_pdf", attemptStartContext(this.s, contactValid(this.s)));
    this.startCreationProgress("consumer_preparing");
    this.apply((s) => ({
      ...s,
      noMessagesFound: false,
      extractionError: "",
      actionError: "",
      shareZipError: "",
      savedPdfIsPrevious: s.savedPdfPath !== "",
      pdfOpened: false,
    }));

    const stage = await this.prepareStage();
    if (stage === null) return;
    await this.renderAndDeliver(stage, outputParent);
  }

  // Steps up to a stage that holds the extracted conversation: the held one
  // when it was made from this very selection and not delivered yet, else a
  // fresh extraction. Null when the attempt has ended.
  private async prepareStage(): Promise<string | null> {
    const { attempt } = this.host;
    const fingerprint = selectionFingerprint(this.s);
    const held = this.s;
    const reuse = held.stageBundleDir !== "" && !held.stageDelivered && held.stageFingerprint === fingerprint;
    this.apply({ extractionRunning: true });
    try {
      if (reuse) return held.stageBundleDir;
      if (held.stageBundleDir !== "" && !(await this.discardStage(held.stageBundleDir))) {
        attempt.updateAttemptContext({ cleanupStatus: "failed" });
        this.apply({ extractionError: cleanupFailureText });
        attempt.failAttempt("consumer_failed");
        return null;
      }

      attempt.enterAttemptStage("consumer_extracting");
      const request = buildExtractionRequest(extractionSelection(this.s));
      let reply;
      try {
        reply = await runConsumerExtraction(request);
      } catch (rejection) {
        const r = record(rejection);
        attempt.updateAttemptContext({ backendCode: knownBackendCode(typeof rejection === "string" ? rejection : r?.code) });
        const message =
          r && typeof r.message === "string" && r.message !== ""
            ? r.message
            : typeof rejection === "string" && rejection !== ""
              ? rejection
              : EXTRACTION_FALLBACK_TEXT;
        this.apply({ extractionError: message });
        attempt.failAttempt("consumer_failed");
        return null;
      }
      attempt.updateAttemptContext({ sourceTrace: reply.diagnosticSourceTrace ?? undefined });

      if (!reply.ok) {
        const kind = reply.errorKind;
        this.apply((s) => applyExtractionBackupFailure(s, kind, reply.diagnosticSourceTrace));
        attempt.updateAttemptContext({
          backendCode: knownBackendCode(kind),
          bridgeKind: reply.diagnosticBridgeKind,
          retryable: reply.diagnosticRetryable,
          ...(kind === "no_messages" ? { messageCount: 0 } : {}),
          pdfStatus: "not_started",
        });
        if (kind === "no_messages") this.apply({ noMessagesFound: true });
        else this.apply({ extractionError: reply.error ? reply.error : EXTRACTION_FALLBACK_TEXT });
        attempt.failAttempt("consumer_failed");
        return null;
      }

      const bundleDir = typeof reply.bundleDir === "string" ? reply.bundleDir : "";
      if (reply.messageCount === 0) {
        const removed = await this.discardStage(bundleDir);
        attempt.updateAttemptContext({ messageCount: 0, cleanupStatus: removed ? "passed" : "failed" });
        this.apply({ extractionError: removed ? EMPTY_RESULT_TEXT : cleanupFailureText });
        attempt.failAttempt("consumer_failed");
        return null;
      }
      attempt.updateAttemptContext({ messageCount: reply.messageCount });
      if (bundleDir === "") {
        this.apply({ extractionError: NO_BUNDLE_TEXT });
        attempt.failAttempt("consumer_failed");
        return null;
      }
      this.apply({ stageBundleDir: bundleDir, stageFingerprint: fingerprint, stageDelivered: false });
      return bundleDir;
    } finally {
      this.apply({ extractionRunning: false });
    }
  }

  private async renderAndDeliver(stage: string, outputParent: string): Promise<void> {
    const { attempt } = this.host;
    this.apply({ pdfRunning: true });
    let temporaryPdf = "";
    try {
      try {
        attempt.enterAttemptStage("consumer_pdf");
        const rendered = await generateConsumerPdf(stage, this.s.orderMode);
        if (typeof rendered.pdfPath !== "string" || rendered.pdfPath === "") throw new IncompleteReply();
        temporaryPdf = rendered.pdfPath;
        attempt.updateAttemptContext({ pdfStatus: "passed" });

        attempt.enterAttemptStage("consumer_saving");
        const names = await suggestOutputNames(rendered.contactName, phoneEnding(rendered.contactPhoneNumber));
        if (typeof names.consumerPdfName !== "string" || names.consumerPdfName === "") throw new IncompleteReply();

        const delivery = await deliverConsumerExport(stage, temporaryPdf, outputParent, names.consumerPdfName);
        this.apply((s) => ({
          ...s,
          exportFolder: typeof delivery.exportFolder === "string" ? delivery.exportFolder : "",
          savedPdfPath: typeof delivery.pdfPath === "string" ? delivery.pdfPath : "",
          shareZipPath: typeof delivery.zipPath === "string" ? delivery.zipPath : "",
          savedPdfIsPrevious: false,
          stageDelivered: true,
          ...(delivery.privateStageCompacted === false ? { cleanupWarning: COMPACTION_FAILED_TEXT } : {}),
        }));
      } catch (failure) {
        await this.cleanUpAfterSavingFailure(failure, stage, temporaryPdf);
        return;
      }

      try {
        await discardConsumerPdf(temporaryPdf);
      } catch {
        this.apply({ actionError: TEMP_PDF_NOT_REMOVED_TEXT });
      }
      attempt.completeAttempt("consumer_complete");
      recordProductSuccessEvent("consumer_pdf_created");
    } finally {
      this.apply({ pdfRunning: false });
    }
  }

  // Removes what the failed attempt left behind, so that "Try again" starts
  // from a fresh extraction, then ends the attempt with the composed message.
  private async cleanUpAfterSavingFailure(failure: unknown, stage: string, temporaryPdf: string): Promise<void> {
    const { attempt } = this.host;
    const current = attempt.attempt;
    const activeStage = current?.activeStage ?? "";
    const windowsSaving = activeStage === "consumer_saving" && current?.context.platform === "windows";
    let pdfNotRemoved = false;
    if (temporaryPdf !== "") {
      try {
        await discardConsumerPdf(temporaryPdf);
      } catch {
        pdfNotRemoved = true;
      }
    }
    const stageRemoved = await this.discardStage(stage);
    const code = failureCode(failure);
    attempt.updateAttemptContext({
      backendCode: knownBackendCode(code),
      cleanupStatus: !pdfNotRemoved && stageRemoved ? "passed" : "failed",
      ...(activeStage === "consumer_pdf" ? { pdfStatus: "failed" } : {}),
    });
    this.apply({
      actionError: savingFailureMessage({ code, windowsSaving, pdfNotRemoved, stageNotRemoved: !stageRemoved }),
    });
    attempt.failAttempt("consumer_failed");
  }

  async createShareZip(): Promise<void> {
    const s = this.s;
    if (
      busy(s) ||
      !s.pdfOpened ||
      s.savedPdfPath === "" ||
      s.exportFolder === "" ||
      s.stageBundleDir === "" ||
      s.shareZipPath !== "" ||
      s.stageFingerprint !== selectionFingerprint(s)
    ) {
      return;
    }
    const stage = s.stageBundleDir;
    this.apply({ creatingZip: true, shareZipError: "" });
    try {
      const reply = await createConsumerShareZip(stage, s.exportFolder);
      this.apply({ shareZipPath: reply.zipPath });
      // A stage that stays behind only warns: the ZIP itself is made.
      await this.discardStage(stage);
    } catch (failure) {
      this.apply({ shareZipError: shareZipFailureMessage(failureCode(failure)) });
    } finally {
      this.apply({ creatingZip: false });
    }
  }

  openSavedPdf = async (): Promise<void> => {
    const s = this.s;
    if (s.savedPdfPath === "" || busy(s)) return;
    this.apply({ openingPdf: true, actionError: "" });
    try {
      await openFileWithDefaultApp(s.savedPdfPath);
      this.apply({ pdfOpened: true });
    } catch {
      this.apply({ actionError: OPEN_PDF_FAILED_TEXT });
    } finally {
      this.apply({ openingPdf: false });
    }
  };

  showSavedPdfInFolder = async (): Promise<void> => {
    const path = this.s.savedPdfPath;
    if (path === "") return;
    this.apply({ actionError: "" });
    try {
      await revealItemInDir(path);
    } catch {
      this.apply({ actionError: REVEAL_FAILED_TEXT });
    }
  };

  createAnother = async (): Promise<void> => {
    const s = this.s;
    if (busy(s)) return;
    if (s.stageBundleDir !== "" && !(await this.discardStage(s.stageBundleDir))) return;
    this.apply((cur) => ({ ...resetWizard(cur), welcomeVisible: false, currentStep: 1 }));
  };
}

// Seconds as the processing panel's elapsed pill shows them: 0s, 1m, 1m 01s.
export function formatElapsed(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const m = Math.floor(total / 60);
  const s = total % 60;
  if (m === 0) return `${s}s`;
  if (s === 0) return `${m}m`;
  return `${m}m ${String(s).padStart(2, "0")}s`;
}
