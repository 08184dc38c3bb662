#include "stage/attachment_name.h"

#include <array>
#include <utility>

#include "core/sha256.h"

namespace pv::engine {

namespace {

bool valid_extension(std::string_view ext) {
    if (ext.empty() || ext.size() > 10) return false;
    for (char c : ext) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

const std::array<std::pair<std::string_view, std::string_view>, 24> kMimeExtensions{{
    {"image/jpeg", "jpg"},      {"image/png", "png"},     {"image/gif", "gif"},
    {"image/heic", "heic"},     {"image/heif", "heif"},   {"image/webp", "webp"},
    {"image/tiff", "tiff"},     {"video/mp4", "mp4"},     {"video/quicktime", "mov"},
    {"video/3gpp", "3gp"},      {"audio/mpeg", "mp3"},    {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"},     {"audio/amr", "amr"},     {"audio/ogg", "ogg"},
    {"audio/aac", "aac"},       {"audio/x-caf", "caf"},   {"application/pdf", "pdf"},
    {"text/vcard", "vcf"},      {"text/x-vcard", "vcf"},  {"text/plain", "txt"},
    {"application/zip", "zip"}, {"image/svg+xml", "svg"}, {"application/octet-stream", "bin"},
}};

}  // namespace

std::string normalised_extension(std::string_view original_name, std::string_view mime_type) {
    auto slash = original_name.find_last_of('/');
    std::string_view base =
        slash == std::string_view::npos ? original_name : original_name.substr(slash + 1);
    auto dot = base.find_last_of('.');
    if (dot != std::string_view::npos && dot + 1 < base.size()) {
        std::string ext = lower(base.substr(dot + 1));
        if (ext == "jpeg") ext = "jpg";
        if (valid_extension(ext)) return ext;
    }
    std::string mime = lower(mime_type);
    if (auto semi = mime.find(';'); semi != std::string::npos) mime.resize(semi);
    for (const auto& [type, ext] : kMimeExtensions) {
        if (mime == type) return std::string(ext);
    }
    return "bin";
}

std::string staged_attachment_name(const std::string& sha256, const std::string& extension) {
    return sha256 + "." + extension;
}

bool is_staged_attachment_name(std::string_view name) {
    if (name.size() < 66 || name[64] != '.') return false;
    return is_lower_hex(name.substr(0, 64), 64) && valid_extension(name.substr(65));
}

}  // namespace pv::engine
