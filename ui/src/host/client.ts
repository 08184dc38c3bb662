// One wrapper per host command the interface uses, plus the page facilities.
// The wrappers keep no state and make no decisions beyond reshaping replies;
// every guard, message and retry belongs to the flow that calls them.
import { acceptDiagnosticTrace, type AcceptedTrace } from "../codes/trace";
import { backendErrorCodes, isMember } from "../codes/vocabularies";
import { hasHostBridge, invoke } from "./bridge";

export const APP_VERSION = "1.0.6";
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

// The host writes every reply key in snake_case, and only so; a key that is
// missing reads as null.
function field(record: Record<string, unknown>, key: string): unknown {
  const value = record[key];
  return value === undefined ? null : value;
}

export function normaliseExtractionReply(reply: unknown): ExtractionReply {
  const r = asRecord(reply);
  const error = field(r, "error");
  const kind = field(r, "error_kind");
  return {
    ok: r.ok === true,
    error: typeof error === "string" ? error : null,
    errorKind: isMember(backendErrorCodes, kind) ? kind : null,
    diagnosticBridgeKind: field(r, "diagnostic_bridge_kind"),
    diagnosticRetryable: field(r, "diagnostic_retryable"),
    diagnosticSourceTrace: acceptDiagnosticTrace(field(r, "diagnostic_source_trace")),
    messageCount: field(r, "message_count"),
    bundleDir: field(r, "bundle_dir"),
  };
}

export async function runConsumerExtraction(request: unknown): Promise<ExtractionReply> {
  return normaliseExtractionReply(await invoke("run_consumer_extraction", { request }));
}

export async function generateConsumerPdf(bundleDir: string, orderMode?: "by_date" | "by_app"): Promise<RenderedPdfReply> {
  const r = asRecord(await invoke("generate_consumer_pdf", { bundleDir, orderMode: orderMode ?? "by_date" }));
  const contactName = field(r, "contact_name");
  const contactPhoneNumber = field(r, "contact_phone_number");
  return {
    pdfPath: field(r, "pdf_path"),
    documentId8: field(r, "document_id8"),
    suggestedCopyName: field(r, "suggested_copy_name"),
    contactName: typeof contactName === "string" ? contactName : "",
    contactPhoneNumber: typeof contactPhoneNumber === "string" ? contactPhoneNumber : "",
    pdfSizeBytes: field(r, "pdf_size_bytes"),
  };
}

export async function suggestOutputNames(phoneOwner: string, phoneEnding: string): Promise<OutputNamesReply> {
  const r = asRecord(await invoke("suggest_output_names", { phoneOwner, phoneEnding }));
  return {
    consumerPdfName: field(r, "consumer_pdf_name"),
    evidencePackZipName: field(r, "evidence_pack_zip_name"),
    outputId8: field(r, "output_id8"),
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
    exportFolder: field(r, "export_folder"),
    pdfPath: field(r, "pdf_path"),
    attachmentsFolder: field(r, "attachments_folder"),
    zipPath: field(r, "zip_path"),
    attachmentCount: field(r, "attachment_count"),
    privateStageCompacted: field(r, "private_stage_compacted"),
  };
}

export async function createConsumerShareZip(bundleDir: string, exportFolder: string): Promise<ShareZipReply> {
  const r = asRecord(await invoke("create_consumer_share_zip", { bundleDir, exportFolder }));
  const zipPath = field(r, "zip_path");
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
