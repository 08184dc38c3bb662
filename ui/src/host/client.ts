// One wrapper per host command the interface uses, plus the page facilities.
// The wrappers keep no state and make no decisions beyond reshaping replies;
// every guard, message and retry belongs to the flow that calls them.
import { acceptDiagnosticTrace, type AcceptedTrace } from "../codes/trace";
import { backendErrorCodes, isMember } from "../codes/vocabularies";
import { hasHostBridge, invoke } from "./bridge";

// Given by the build (vite.config.ts).
declare const __PV_APP_VERSION__: string;
export const APP_VERSION: string = __PV_APP_VERSION__;
export const BUILD_SHA = "feb5e8d";

export type ExtractionReply = {
  ok: boolean;
  error: string | null;
  errorKind: string | null;
  diagnosticBridgeKind: unknown;
  diagnosticRetryable: unknown;
  diagnosticSourceTrace: AcceptedTrace | null;
  messageCount: unknown;
  bundleDir: unknown;
};

export type RenderedPdfReply = {
  pdfPath: unknown;
  documentId8: unknown;
  suggestedCopyName: unknown;
  contactName: string;
  contactPhoneNumber: string;
  pdfSizeBytes: unknown;
};

export type DeliveryReply = {
  exportFolder: unknown;
  pdfPath: unknown;
  attachmentsFolder: unknown;
  zipPath: unknown;
  attachmentCount: unknown;
  privateStageCompacted: unknown;
};

export type ShareZipReply = { zipPath: string };

export type OutputNamesReply = { consumerPdfName: unknown; evidencePackZipName: unknown; outputId8: unknown };

function asRecord(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// Reads a field under one key form and, when that is missing or null, the other.
function field(record: Record<string, unknown>, first: string, second: string): unknown {
  const value = record[first];
  if (value !== undefined && value !== null) return value;
  const other = record[second];
  return other === undefined ? null : other;
}

function camelFirst(record: Record<string, unknown>, camel: string, snake: string): unknown {
  return field(record, camel, snake);
}

function snakeFirst(record: Record<string, unknown>, camel: string, snake: string): unknown {
  return field(record, snake, camel);
}

export const NO_MESSAGES_TEXT = "No messages found for this selection.";

export function normaliseExtractionReply(reply: unknown): ExtractionReply {
  const r = asRecord(reply);
  const error = camelFirst(r, "error", "error");
  const kind = camelFirst(r, "errorKind", "error_kind");
  let candidate: unknown = kind;
  if (kind === null && error === NO_MESSAGES_TEXT) candidate = "no_messages";
  return {
    ok: r.ok === true,
    error: typeof error === "string" ? error : null,
    errorKind: isMember(backendErrorCodes, candidate) ? candidate : null,
    diagnosticBridgeKind: camelFirst(r, "diagnosticBridgeKind", "diagnostic_bridge_kind"),
    diagnosticRetryable: camelFirst(r, "diagnosticRetryable", "diagnostic_retryable"),
    diagnosticSourceTrace: acceptDiagnosticTrace(camelFirst(r, "diagnosticSourceTrace", "diagnostic_source_trace")),
    messageCount: camelFirst(r, "messageCount", "message_count"),
    bundleDir: camelFirst(r, "bundleDir", "bundle_dir"),
  };
}

export async function runConsumerExtraction(request: unknown): Promise<ExtractionReply> {
  return normaliseExtractionReply(await invoke("run_consumer_extraction", { request }));
}

export async function generateConsumerPdf(bundleDir: string, orderMode?: "by_date" | "by_app"): Promise<RenderedPdfReply> {
  const r = asRecord(await invoke("generate_consumer_pdf", { bundleDir, orderMode: orderMode ?? "by_date" }));
  const contactName = snakeFirst(r, "contactName", "contact_name");
  const contactPhoneNumber = snakeFirst(r, "contactPhoneNumber", "contact_phone_number");
  return {
    pdfPath: snakeFirst(r, "pdfPath", "pdf_path"),
    documentId8: snakeFirst(r, "documentId8", "document_id8"),
    suggestedCopyName: snakeFirst(r, "suggestedCopyName", "suggested_copy_name"),
    contactName: typeof contactName === "string" ? contactName : "",
    contactPhoneNumber: typeof contactPhoneNumber === "string" ? contactPhoneNumber : "",
    pdfSizeBytes: snakeFirst(r, "pdfSizeBytes", "pdf_size_bytes"),
  };
}

export async function suggestOutputNames(phoneOwner: string, phoneEnding: string): Promise<OutputNamesReply> {
  const r = asRecord(await invoke("suggest_output_names", { phoneOwner, phoneEnding }));
  return {
    consumerPdfName: snakeFirst(r, "consumerPdfName", "consumer_pdf_name"),
    evidencePackZipName: snakeFirst(r, "evidencePackZipName", "evidence_pack_zip_name"),
    outputId8: snakeFirst(r, "outputId8", "output_id8"),
  };
}

export async function deliverConsumerExport(
  bundleDir: string,
  pdfPath: string,
  outputParent: string,
  pdfFilename: string,
): Promise<DeliveryReply> {
  const r = asRecord(
    await invoke("deliver_consumer_export", { bundleDir, pdfPath, outputParent, pdfFilename, makeZip: false }),
  );
  return {
    exportFolder: camelFirst(r, "exportFolder", "export_folder"),
    pdfPath: camelFirst(r, "pdfPath", "pdf_path"),
    attachmentsFolder: camelFirst(r, "attachmentsFolder", "attachments_folder"),
    zipPath: camelFirst(r, "zipPath", "zip_path"),
    attachmentCount: camelFirst(r, "attachmentCount", "attachment_count"),
    privateStageCompacted: camelFirst(r, "privateStageCompacted", "private_stage_compacted"),
  };
}

export async function createConsumerShareZip(bundleDir: string, exportFolder: string): Promise<ShareZipReply> {
  const r = asRecord(await invoke("create_consumer_share_zip", { bundleDir, exportFolder }));
  const zipPath = camelFirst(r, "zipPath", "zip_path");
  if (typeof zipPath !== "string" || zipPath.trim() === "") throw new Error("consumer_share_zip_invalid_response");
  return { zipPath };
}

export async function discardConsumerStage(bundleDir: string): Promise<void> {
  await invoke("discard_consumer_stage", { bundleDir });
}

export async function discardConsumerPdf(pdfPath: string): Promise<void> {
  await invoke("discard_consumer_pdf", { pdfPath });
}

export function recordProductSuccessEvent(eventType: string): void {
  try {
    invoke("record_product_success_event", { eventType }).catch(() => undefined);
  } catch {
    // best effort: never disturbs the flow that reports success
  }
}

export async function openFileWithDefaultApp(path: string): Promise<void> {
  await invoke("open_file_with_default_app", { path });
}

export const NO_BRIDGE_DETECTION_ERROR =
  "Automatic iPhone backup detection only works in the Palvatrenook desktop app. Use the manual backup picker below.";

export type IosBackupDetectionResponse = {
  ok: boolean;
  error: string | null;
  backup_root: string | null;
  backups: unknown[];
};

export async function detectBackups(root?: string): Promise<IosBackupDetectionResponse> {
  if (!hasHostBridge()) {
    return { ok: false, error: NO_BRIDGE_DETECTION_ERROR, backup_root: null, backups: [] };
  }
  const trimmed = (root ?? "").trim();
  if (trimmed !== "") return invoke("detect_ios_backups_in_root", { root: trimmed });
  return invoke("detect_ios_backups");
}

export async function inspectWhatsappAndroidExport(path: string): Promise<unknown> {
  return invoke("inspect_whatsapp_android_export", { path });
}

export async function getServiceEnvironment(): Promise<unknown> {
  return invoke("get_service_environment");
}

export async function beginUpdateProtectedWorkflow(): Promise<string> {
  return invoke<string>("begin_update_protected_workflow");
}

export async function finishUpdateProtectedWorkflow(leaseId: string): Promise<void> {
  await invoke("finish_update_protected_workflow", { leaseId });
}

export async function checkPalvatrenookUpdate(): Promise<unknown> {
  return invoke("check_palvatrenook_update");
}

export async function installPalvatrenookUpdate(expectedVersion: string): Promise<unknown> {
  return invoke("install_palvatrenook_update", { expectedVersion });
}

// Page facilities.

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = {
  title?: string;
  defaultPath?: string;
  directory: boolean;
  multiple: boolean;
  filters?: DialogFilter[];
};

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke("dialog:open", { options });
}

export async function resolveDirectory(directory: "document" | "download" | "home"): Promise<string> {
  return invoke<string>("path:resolve_directory", { directory });
}

export async function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>("path:join", { paths });
}

export async function revealItemInDir(path: string): Promise<void> {
  await invoke("opener:reveal_item_in_dir", { paths: [path] });
}

export function nowMs(): number {
  return Date.now();
}

export function isoUtc(ms: number): string {
  return new Date(ms).toISOString();
}

export type PlatformFamily = "macos" | "windows" | "linux" | "other";

export function platformFamily(platform: unknown): PlatformFamily {
  if (typeof platform !== "string") return "other";
  const text = platform.toLowerCase();
  if (text.includes("mac")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux")) return "linux";
  return "other";
}

export function pagePlatform(): unknown {
  return typeof navigator === "undefined" ? undefined : navigator.platform;
}

export async function writeClipboardText(text: string): Promise<"copied" | "failed"> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard || typeof clipboard.writeText !== "function") return "failed";
  try {
    await clipboard.writeText(text);
    return "copied";
  } catch {
    return "failed";
  }
}
