// "consumer_receipts.json" in the private stage: what each delivery wrote,
// file by file with size and SHA-256, so the share ZIP can prove the export
// folder still holds exactly that before packing it. Every delivery from the
// stage is kept, newest last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pv::engine {

inline constexpr const char* kReceiptsSchema = "palvatrenook_consumer_receipts_v1";

struct FileReceipt {
    std::string name;
    std::uint64_t size_bytes = 0;
    std::string sha256;
};

struct ExportReceipt {
    std::string export_folder;  // canonical
    FileReceipt pdf;
    std::vector<FileReceipt> attachments;  // by name
    std::int64_t delivered_utc_ms = 0;
};

struct ReceiptBook {
    std::vector<ExportReceipt> exports;
};

// Absent file: an empty book. A file that cannot be read as receipts: nullopt.
std::optional<ReceiptBook> read_receipts(const std::filesystem::path& stage);
std::string receipts_json(const ReceiptBook& book);
const ExportReceipt* find_receipt(const ReceiptBook& book, const std::string& export_folder);

}  // namespace pv::engine
