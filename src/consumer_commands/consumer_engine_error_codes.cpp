#include "consumer_commands/consumer_engine_error_codes.h"

#include <algorithm>
#include <array>

namespace pv {

namespace {

// Sorted, so the lookup can be a binary search.
constexpr std::array<std::string_view, 99> CONSUMER_ENGINE_ERROR_CODES{
    "ambiguous_backup_media",
    "ambiguous_protected_manifest",
    "ambiguous_sms_attachment",
    "attachment_copy_failed",
    "attachment_copy_mismatch",
    "attachment_hash_mismatch",
    "attachment_readback_failed",
    "attachment_size_mismatch",
    "attachment_source_changed",
    "attachment_source_missing_or_unsafe",
    "attachment_source_set_mismatch",
    "attachment_storage_collision",
    "attachment_write_failed",
    "backup_directory_required",
    "backup_encrypted",
    "backup_metadata_invalid",
    "backup_metadata_missing",
    "backup_metadata_unreadable",
    "backup_validation_unavailable",
    "consumer_export_folder_invalid",
    "consumer_output_already_exists",
    "consumer_pdf_invalid",
    "consumer_pdf_missing_or_unsafe",
    "consumer_source_changed",
    "consumer_source_missing",
    "consumer_staging_failed",
    "core_python_dir_missing",
    "duplicate_attachment_id",
    "duplicate_attachment_reference",
    "duplicate_message_id",
    "embedded_attachment_too_large",
    "empty_attachment_source",
    "invalid_attachment_record",
    "invalid_attachment_reference",
    "invalid_attachment_source",
    "invalid_attachment_sources",
    "invalid_backup_manifest",
    "invalid_consumer_channels",
    "invalid_consumer_end_date",
    "invalid_consumer_scope",
    "invalid_consumer_workspace_parent",
    "invalid_conversation",
    "invalid_embedded_attachment",
    "invalid_expected_attachment_hash",
    "invalid_expected_attachment_size",
    "invalid_extract_json",
    "invalid_extract_structure",
    "invalid_message_or_attachment_id",
    "invalid_sms_attachment_reference",
    "invalid_sms_message_reference",
    "invalid_sms_source_attachment_size",
    "invalid_source_contract",
    "invalid_source_reference",
    "invalid_whatsapp_database_attachment_size",
    "ios_database_ambiguous",
    "ios_database_file_missing",
    "ios_database_reference_missing",
    "ios_database_unsafe_reference",
    "ios_manifest_missing",
    "ios_manifest_unreadable",
    "missing_embedded_attachment",
    "no_messages",
    "pdf_arrangement_invalid",
    "pdf_render_failed",
    "protected_source_snapshot_missing",
    "python_request_invalid",
    "python_spawn_failed",
    "sms_attachment_message_unmatched",
    "sms_attachment_record_count_mismatch",
    "sms_attachment_source_missing",
    "sms_attachment_source_unmatched",
    "source_attachment_hash_mismatch",
    "source_attachment_size_mismatch",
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
    "staged_extract_mismatch",
    "staged_metadata_mismatch",
    "staging_cleanup_failed",
    "staging_write_failed",
    "unexpected_consumer_attachment",
    "unexpected_consumer_export_file",
    "unexpected_whatsapp_android_exports",
    "unsafe_attachment_path",
    "unsafe_attachment_source",
    "unsafe_workspace_parent",
    "unsupported_attachment_source",
    "whatsapp_android_export_missing",
    "whatsapp_android_exports_required",
    "whatsapp_attachment_source_missing",
};

struct CodeSentence {
    std::string_view code;
    std::string_view sentence;
};

constexpr std::string_view VERIFY_SENTENCE =
    "Palvatrenook could not verify this backup's encryption status. Check access or choose a "
    "complete local backup, then try again.";
constexpr std::string_view SOURCE_SENTENCE =
    "The selected message source could not be found. Check the backup or export file.";
constexpr std::string_view CONFLICT_SENTENCE =
    "The iPhone backup contains conflicting or unsafe database references. Use a complete, fresh "
    "backup.";
constexpr std::string_view MANIFEST_SENTENCE =
    "The iPhone backup manifest is missing or unreadable. Select a complete local backup or create "
    "a new backup, then retry.";

constexpr std::array<CodeSentence, 15> CODE_SENTENCES{{
    {"backup_encrypted",
     "This iPhone backup is encrypted. Palvatrenook requires an unencrypted backup. Create a new "
     "backup with Encrypt local backup turned off, then select it."},
    {"backup_metadata_invalid", VERIFY_SENTENCE},
    {"backup_metadata_missing", VERIFY_SENTENCE},
    {"backup_metadata_unreadable", VERIFY_SENTENCE},
    {"backup_validation_unavailable", VERIFY_SENTENCE},
    {"consumer_source_missing", SOURCE_SENTENCE},
    {"whatsapp_android_export_missing", SOURCE_SENTENCE},
    {"ios_database_ambiguous", CONFLICT_SENTENCE},
    {"ios_database_unsafe_reference", CONFLICT_SENTENCE},
    {"ios_database_file_missing",
     "A database listed in the iPhone backup is missing. Re-select the backup or create a new "
     "local backup."},
    {"ios_database_reference_missing",
     "The iPhone backup does not list a supported messages database. Select a complete backup or "
     "create a new one."},
    {"ios_manifest_missing", MANIFEST_SENTENCE},
    {"ios_manifest_unreadable", MANIFEST_SENTENCE},
    {"no_messages", "No messages found for this selection."},
    {"whatsapp_android_exports_required", "Add a WhatsApp export file before continuing."},
}};

}  // namespace

bool is_consumer_engine_error_code(std::string_view code) {
    return std::binary_search(CONSUMER_ENGINE_ERROR_CODES.begin(),
                              CONSUMER_ENGINE_ERROR_CODES.end(), code);
}

std::string_view consumer_engine_error_sentence(std::string_view code) {
    for (const auto& entry : CODE_SENTENCES) {
        if (entry.code == code) return entry.sentence;
    }
    return CONSUMER_EXTRACTION_GENERAL_SENTENCE;
}

}  // namespace pv
