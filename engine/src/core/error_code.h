// Every code the engine can answer: in an error record, and as a backup's
// encryption verdict. A call site names its code as a literal; ErrorCode's
// constructor runs at compile time and refuses a code missing here, so this
// list is complete by construction. The host's and the interface's lists of
// engine codes are checked against it.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace pv::engine {

// Sorted, so membership is a binary search.
inline constexpr std::array<std::string_view, 72> kEngineErrorCodes{
    "ambiguous_backup_media",
    "ambiguous_sms_attachment",
    "attachment_copy_failed",
    "attachment_copy_mismatch",
    "attachment_hash_mismatch",
    "attachment_readback_failed",
    "attachment_size_mismatch",
    "attachment_source_missing_or_unsafe",
    "attachment_write_failed",
    "backup_directory_required",
    "backup_encrypted",
    "backup_metadata_invalid",
    "backup_metadata_missing",
    "backup_metadata_unreadable",
    "consumer_export_failed",
    "consumer_export_folder_invalid",
    "consumer_output_already_exists",
    "consumer_pdf_invalid",
    "consumer_pdf_missing_or_unsafe",
    "consumer_private_stage_unsafe",
    "consumer_share_zip_failed",
    "consumer_source_changed",
    "consumer_source_missing",
    "consumer_stage_compacted",
    "consumer_staging_failed",
    "engine_crashed",
    "engine_internal_error",
    "invalid_backup_manifest",
    "invalid_consumer_channels",
    "invalid_consumer_contact",
    "invalid_consumer_end_date",
    "invalid_consumer_scope",
    "invalid_consumer_start_date",
    "invalid_consumer_workspace_parent",
    "invalid_engine_arguments",
    "invalid_extract_json",
    "invalid_extract_structure",
    "invalid_request",
    "invalid_source_contract",
    "ios_database_ambiguous",
    "ios_database_file_missing",
    "ios_database_reference_missing",
    "ios_database_unsafe_reference",
    "ios_manifest_missing",
    "ios_manifest_unreadable",
    "pdf_arrangement_invalid",
    "pdf_render_failed",
    "python_request_invalid",
    "sms_attachment_message_unmatched",
    "source_snapshot_changed_after_parse",
    "source_snapshot_cleanup_failed",
    "source_snapshot_copy_failed",
    "source_snapshot_missing",
    "source_snapshot_too_large",
    "source_snapshot_unreadable",
    "source_snapshot_unstable",
    "source_snapshot_unsupported_file",
    "staged_extract_mismatch",
    "staging_write_failed",
    "temporary_directory_unavailable",
    "unexpected_consumer_attachment",
    "unexpected_consumer_export_file",
    "unexpected_whatsapp_android_exports",
    "unknown_subcommand",
    "unsafe_attachment_path",
    "unsafe_attachment_source",
    "unsafe_workspace_parent",
    "whatsapp_android_export_missing",
    "whatsapp_android_exports_required",
    "whatsapp_attachment_source_missing",
    "work_directory_unavailable",
    "xml_reader_failed",
};
static_assert(std::is_sorted(kEngineErrorCodes.begin(), kEngineErrorCodes.end()));

// A code of kEngineErrorCodes, checked when the program is compiled.
class ErrorCode {
  public:
    consteval ErrorCode(const char* code) : text_(code) {
        if (!std::binary_search(kEngineErrorCodes.begin(), kEngineErrorCodes.end(), text_)) {
            throw "the code is not listed in kEngineErrorCodes";
        }
    }

    constexpr std::string_view text() const { return text_; }
    constexpr bool operator==(const ErrorCode&) const = default;

  private:
    std::string_view text_;
};

}  // namespace pv::engine
