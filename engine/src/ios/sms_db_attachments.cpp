#include <filesystem>

#include "core/utf8.h"
#include "ios/sms_db_reader.h"

namespace pv::engine::ios::sms_db {

namespace {

namespace fs = std::filesystem;

// sms.db names attachments by their path on the phone; in the backup the
// same file is MediaDomain + the path below the home folder.
std::optional<std::string> attachment_relative_path(const std::string& filename) {
    for (std::string_view prefix : {"~/", "/var/mobile/", "/private/var/mobile/"}) {
        if (filename.rfind(prefix, 0) == 0) return filename.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace

EngineStatus SmsReader::load_attachments() {
    if (kept_.empty()) return Ok{};
    for (const char* table : {"message_attachment_join", "attachment"}) {
        auto found = db_.has_table(table);
        if (!found) return fail(std::move(found).error());
        if (!*found) return Ok{};
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> joins;
    {
        auto stmt = db_.prepare(
            "SELECT message_id, attachment_id FROM message_attachment_join "
            "ORDER BY message_id, attachment_id");
        if (!stmt) return fail(std::move(stmt).error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return fail(std::move(row).error());
            if (!*row) break;
            if (kept(stmt->integer(0))) joins.emplace_back(stmt->integer(0), stmt->integer(1));
        }
    }
    if (joins.empty()) return Ok{};
    auto found = db_.columns("attachment");
    if (!found) return fail(std::move(found).error());
    const auto& columns = *found;
    auto col = [&](const char* name) { return columns.count(name) ? std::string(name) : "NULL"; };
    auto stmt = db_.prepare("SELECT " + col("filename") + ", " + col("mime_type") + ", " +
                            col("transfer_name") + ", " + col("total_bytes") +
                            " FROM attachment WHERE ROWID=?");
    if (!stmt) return fail(std::move(stmt).error());
    auto index = backup_.index_domain("MediaDomain", "Library/SMS/");
    if (!index) return fail(std::move(index).error());
    for (const auto& [message_row, attachment_row] : joins) {
        stmt->reset();
        stmt->bind(1, attachment_row);
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) {
            return fail(source_error("sms_attachment_message_unmatched",
                                     "sms.db links a message to an attachment it does not hold."));
        }
        model::Attachment attachment;
        std::string filename = to_valid_utf8(stmt->text(0));
        attachment.mime_type = to_valid_utf8(stmt->text(1));
        attachment.original_name = to_valid_utf8(stmt->text(2));
        if (attachment.original_name.empty()) {
            attachment.original_name = fs::path(filename).filename().string();
        }
        if (!stmt->is_null(3) && stmt->integer(3) > 0) {
            attachment.size_bytes = static_cast<std::uint64_t>(stmt->integer(3));
        }
        attachment.missing = true;
        if (auto relative = attachment_relative_path(filename)) {
            auto range = index->files.equal_range(*relative);
            auto count = std::distance(range.first, range.second);
            if (count > 1) {
                return fail(source_error("ambiguous_sms_attachment",
                                         "The backup lists an attachment more than once."));
            }
            if (count == 1) {
                // Whether the file is there, and a plain file, the stage
                // finds when it copies it from beneath the backup folder.
                auto stored = backup_.stored_name(range.first->second, "unsafe_attachment_source");
                if (!stored) return fail(std::move(stored).error());
                attachment.source_folder = backup_.path();
                attachment.source_path = std::move(stored).value();
                attachment.missing = false;
            }
        }
        if (auto taken = context_.budget.take(attachment); !taken) return taken;
        const KeptRow& at = *kept(message_row);
        conversations_[at.conversation].messages[at.position].attachments.push_back(
            std::move(attachment));
    }
    return Ok{};
}

}  // namespace pv::engine::ios::sms_db
