#include "delivery/export_receipts.h"

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/sha256.h"
#include "stage/stage_guard.h"

namespace pv::engine {
namespace {

using nlohmann::ordered_json;

ordered_json to_json(const FileReceipt& f) {
    ordered_json out;
    out["name"] = f.name;
    out["size_bytes"] = f.size_bytes;
    out["sha256"] = f.sha256;
    return out;
}

FileReceipt file_of(const ordered_json& j) {
    FileReceipt f;
    f.name = j.at("name").get<std::string>();
    f.size_bytes = j.at("size_bytes").get<std::uint64_t>();
    f.sha256 = j.at("sha256").get<std::string>();
    if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." ||
        f.name == ".." || !is_lower_hex(f.sha256, 64))
        throw std::runtime_error("receipt");
    return f;
}

}  // namespace

std::optional<ReceiptBook> read_receipts(const std::filesystem::path& stage) {
    std::filesystem::path path = stage / kReceiptsFileName;
    if (entry_kind(path) == FileKind::missing) return ReceiptBook{};
    auto text = read_small_file(path, 256u << 20, "consumer_source_changed");
    if (!text) return std::nullopt;
    try {
        ordered_json j = ordered_json::parse(*text);
        if (j.at("schema") != kReceiptsSchema) return std::nullopt;
        ReceiptBook book;
        for (const auto& e : j.at("exports")) {
            ExportReceipt r;
            r.export_folder = e.at("export_folder").get<std::string>();
            r.pdf = file_of(e.at("pdf"));
            for (const auto& a : e.at("attachments")) r.attachments.push_back(file_of(a));
            r.delivered_utc_ms = e.at("delivered_utc_ms").get<std::int64_t>();
            book.exports.push_back(std::move(r));
        }
        return book;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string receipts_json(const ReceiptBook& book) {
    ordered_json out;
    out["schema"] = kReceiptsSchema;
    ordered_json exports = ordered_json::array();
    for (const auto& r : book.exports) {
        ordered_json e;
        e["export_folder"] = r.export_folder;
        e["pdf"] = to_json(r.pdf);
        ordered_json attachments = ordered_json::array();
        for (const auto& a : r.attachments) attachments.push_back(to_json(a));
        e["attachments"] = std::move(attachments);
        e["delivered_utc_ms"] = r.delivered_utc_ms;
        exports.push_back(std::move(e));
    }
    out["exports"] = std::move(exports);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

const ExportReceipt* find_receipt(const ReceiptBook& book, const std::string& export_folder) {
    for (auto it = book.exports.rbegin(); it != book.exports.rend(); ++it)
        if (it->export_folder == export_folder) return &*it;
    return nullptr;
}

}  // namespace pv::engine
