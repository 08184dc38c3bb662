#include "delivery/export_receipts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/sha256.h"
#include "stage/stage_guard.h"

namespace pv::engine {
namespace {

using nlohmann::ordered_json;

// The receipts are written as the JSON library would write the document
// (compact, its own escaping of every text), but straight into one string:
// building a document of 100,000 files first cost more than the rest of the
// step.
void append_text(std::string& out, const std::string& text) {
    // Printable ASCII but for the quote and the backslash, as export names
    // and digests are, is what the library writes unchanged.
    const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_file(std::string& out, const FileReceipt& f) {
    out += "{\"name\":";
    append_text(out, f.name);
    out += ",\"size_bytes\":";
    out += std::to_string(f.size_bytes);
    out += ",\"sha256\":";
    append_text(out, f.sha256);
    out += '}';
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
    std::string out = "{\"schema\":";
    append_text(out, kReceiptsSchema);
    out += ",\"exports\":[";
    for (std::size_t i = 0; i < book.exports.size(); ++i) {
        const ExportReceipt& r = book.exports[i];
        if (i > 0) out += ',';
        out += "{\"export_folder\":";
        append_text(out, r.export_folder);
        out += ",\"pdf\":";
        append_file(out, r.pdf);
        out += ",\"attachments\":[";
        for (std::size_t k = 0; k < r.attachments.size(); ++k) {
            if (k > 0) out += ',';
            append_file(out, r.attachments[k]);
        }
        out += "],\"delivered_utc_ms\":";
        out += std::to_string(r.delivered_utc_ms);
        out += '}';
    }
    out += "]}\n";
    return out;
}

const ExportReceipt* find_receipt(const ReceiptBook& book, const std::string& export_folder) {
    for (auto it = book.exports.rbegin(); it != book.exports.rend(); ++it)
        if (it->export_folder == export_folder) return &*it;
    return nullptr;
}

}  // namespace pv::engine
