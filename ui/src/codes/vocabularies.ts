// The fixed vocabularies of the support diagnostic report. The report may only
// carry values listed here, so that no message text, name, number or path can
// leak into it; anything else is written as "not_recorded".

export const NOT_RECORDED = "not_recorded";

export const backendErrorCodes: readonly string[] = [
  "backup_encrypted",
  "backup_metadata_missing",
  "backup_metadata_unreadable",
  "backup_metadata_invalid",
  "backup_validation_unavailable",
  "no_messages",
  "consumer_source_missing",
  "whatsapp_android_export_missing",
  "whatsapp_android_exports_required",
  "invalid_consumer_channels",
  "invalid_consumer_scope",
  "invalid_consumer_end_date",
  "invalid_consumer_workspace_parent",
  "unexpected_whatsapp_android_exports",
  "protected_source_snapshot_missing",
  "ambiguous_protected_manifest",
  "invalid_source_contract",
  "backup_directory_required",
  "invalid_backup_manifest",
  "invalid_conversation",
  "ambiguous_backup_media",
  "ambiguous_sms_attachment",
  "sms_attachment_record_count_mismatch",
  "sms_attachment_source_missing",
  "sms_attachment_source_unmatched",
  "sms_attachment_message_unmatched",
  "whatsapp_attachment_source_missing",
  "invalid_sms_message_reference",
  "invalid_sms_attachment_reference",
  "invalid_source_reference",
  "invalid_attachment_source",
  "unsupported_attachment_source",
  "invalid_extract_json",
  "invalid_extract_structure",
  "consumer_staging_failed",
  "staging_cleanup_failed",
  "source_attachment_hash_mismatch",
  "source_attachment_size_mismatch",
  "attachment_source_changed",
  "attachment_copy_failed",
  "attachment_copy_mismatch",
  "attachment_readback_failed",
  "attachment_source_set_mismatch",
  "attachment_storage_collision",
  "attachment_write_failed",
  "duplicate_message_id",
  "duplicate_attachment_id",
  "duplicate_attachment_reference",
  "invalid_attachment_record",
  "invalid_attachment_reference",
  "invalid_attachment_sources",
  "invalid_embedded_attachment",
  "invalid_expected_attachment_hash",
  "invalid_expected_attachment_size",
  "invalid_message_or_attachment_id",
  "invalid_sms_source_attachment_size",
  "invalid_whatsapp_database_attachment_size",
  "missing_embedded_attachment",
  "embedded_attachment_too_large",
  "empty_attachment_source",
  "unsafe_attachment_path",
  "unsafe_attachment_source",
  "unsafe_workspace_parent",
  "staged_extract_mismatch",
  "staged_metadata_mismatch",
  "staging_write_failed",
  "source_snapshot_changed_after_parse",
  "source_snapshot_cleanup_failed",
  "source_snapshot_contract_invalid",
  "source_snapshot_copy_failed",
  "source_snapshot_copy_mismatch",
  "source_snapshot_missing",
  "source_snapshot_parse_view_mismatch",
  "source_snapshot_too_large",
  "source_snapshot_too_many_sets",
  "source_snapshot_unreadable",
  "source_snapshot_unstable",
  "source_snapshot_unsupported_file",
  "pdf_render_failed",
  "pdf_arrangement_invalid",
  "consumer_output_already_exists",
  "attachment_source_missing_or_unsafe",
  "attachment_hash_mismatch",
  "attachment_size_mismatch",
  "consumer_source_changed",
  "consumer_pdf_missing_or_unsafe",
  "consumer_pdf_invalid",
  "consumer_export_folder_invalid",
  "unexpected_consumer_attachment",
  "unexpected_consumer_export_file",
  "core_python_dir_missing",
  "python_spawn_failed",
  "python_request_invalid",
];

export const bridgeErrorKinds: readonly string[] = [
  "invalid_request",
  "runtime_unavailable",
  "runtime_spawn_failed",
  "runtime_stdin_failed",
  "runtime_timeout",
  "runtime_stdout_too_large",
  "runtime_stderr_too_large",
  "runtime_worker_failed",
  "runtime_output_invalid",
  "runtime_protocol_mismatch",
  "runtime_extract_failed",
  "runtime_preview_failed",
  "runtime_prepare_failed",
  "runtime_finalize_failed",
];

export const diagnosticOperations: readonly string[] = [
  "consumer_extract",
  "consumer_pdf_render",
  "consumer_delivery",
  "source_discovery",
  "stage_cleanup",
  "consumer_share_zip",
  "unknown",
];

export const diagnosticStages: readonly string[] = [
  "consumer_preparing",
  "consumer_extracting",
  "consumer_pdf",
  "consumer_saving",
  "consumer_complete",
  "consumer_failed",
  "source_validation",
  "contact_matching",
  "message_filtering",
  "stage_cleanup",
  "pdf_render",
  "pdf_delivery",
  "unknown",
];

export const sourceCheckNames: readonly string[] = [
  "backup_located",
  "backup_accessible",
  "message_database_readable",
  "contact_resolved",
  "message_filter_completed",
  "source_input_validated",
  "protected_snapshot_verified",
  "attachment_sources_resolved",
  "stage_verified",
  "source_snapshot_cleaned",
];

export const traceSourceChecks: readonly string[] = sourceCheckNames.slice(5);

export const engineMilestones: readonly string[] = [
  "source_validation",
  "date_filter_validation",
  "channel_sms_ios",
  "channel_whatsapp_ios",
  "channel_sms_android",
  "channel_whatsapp_android",
  "snapshot_verify",
  "extract_assembly",
  "attachment_source_mapping",
  "consumer_staging",
  "snapshot_cleanup",
];

export const encryptionStates: readonly string[] = ["encrypted", "unencrypted", "unknown", "not_applicable"];

export const historyLimit = 24;

export function isMember(vocabulary: readonly string[], value: unknown): value is string {
  return typeof value === "string" && vocabulary.includes(value);
}

export function inVocabulary(vocabulary: readonly string[], value: unknown): string {
  return isMember(vocabulary, value) ? value : NOT_RECORDED;
}

export function knownBackendCode(value: unknown): string {
  return inVocabulary(backendErrorCodes, value);
}
