#include "consumer_commands/consumer_temp_pdf.h"

#include "common/paths.h"
#include "common/unicode_text.h"

namespace pv::consumer_commands {
namespace {

constexpr std::string_view kTempPdfPrefix = "palvatrenook-consumer-";
constexpr std::string_view kTempPdfSuffix = ".pdf";
constexpr std::string_view kStagePrefix = "palvatrenook-consumer-";

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

bool valid_consumer_temp_pdf_name(std::string_view name) {
    if (!unicode_text::is_valid_utf8(name)) return false;
    if (name.size() < kTempPdfPrefix.size() + 1 + kTempPdfSuffix.size()) return false;
    if (!name.starts_with(kTempPdfPrefix) || !name.ends_with(kTempPdfSuffix)) return false;
    const std::string_view middle = name.substr(
        kTempPdfPrefix.size(), name.size() - kTempPdfPrefix.size() - kTempPdfSuffix.size());
    for (const char c : middle) {
        if (!name_char(c)) return false;
    }
    return true;
}

Result<std::string, std::string> validated_consumer_temp_pdf_path(std::string_view path) {
    const auto kind = paths::inspect_no_follow(path);
    if (!kind || kind.value() == paths::EntryKind::Missing) {
        return fail(std::string("pdf_not_found"));
    }
    if (kind.value() != paths::EntryKind::RegularFile) {
        return fail(std::string("invalid_consumer_temp_pdf"));
    }
    const auto name = paths::final_name(path);
    if (!name || !valid_consumer_temp_pdf_name(*name)) {
        return fail(std::string("invalid_consumer_temp_pdf"));
    }
    const auto parent = paths::parent(path);
    if (!parent) return fail(std::string("invalid_consumer_temp_pdf"));
    const auto canonical_parent = paths::canonical(*parent);
    if (!canonical_parent) return fail(std::string("invalid_consumer_temp_pdf"));
    const auto temp_dir = paths::canonical_system_temp_dir();
    if (!temp_dir) return fail(std::string("consumer_temp_dir_unavailable"));
    if (canonical_parent.value() != temp_dir.value()) {
        return fail(std::string("invalid_consumer_temp_pdf"));
    }
    auto canonical_path = paths::canonical(path);
    if (!canonical_path) return fail(std::string("pdf_not_found"));
    // The file itself may have been swapped for a link out of the directory
    // since the first look.
    const auto canonical_path_parent = paths::parent(canonical_path.value());
    if (!canonical_path_parent || *canonical_path_parent != temp_dir.value()) {
        return fail(std::string("invalid_consumer_temp_pdf"));
    }
    return std::move(canonical_path).value();
}

Result<std::string, bool> accepted_private_stage(std::string_view bundle_dir) {
    if (!paths::is_absolute(bundle_dir)) return fail(false);
    const auto kind = paths::inspect_no_follow(bundle_dir);
    if (!kind || kind.value() != paths::EntryKind::Directory) return fail(false);
    const auto name = paths::final_name(bundle_dir);
    if (!name || !unicode_text::is_valid_utf8(*name) || name->size() < kStagePrefix.size() ||
        !name->starts_with(kStagePrefix)) {
        return fail(false);
    }
    auto canonical_stage = paths::canonical(bundle_dir);
    if (!canonical_stage) return fail(false);
    const auto temp_dir = paths::canonical_system_temp_dir();
    if (!temp_dir) return fail(false);
    const auto stage_parent = paths::parent(canonical_stage.value());
    if (!stage_parent || *stage_parent != temp_dir.value()) return fail(false);
    return std::move(canonical_stage).value();
}

bool path_within(std::string_view inner, std::string_view outer) {
    const auto inner_parts = paths::components(inner);
    const auto outer_parts = paths::components(outer);
    if (inner_parts.size() < outer_parts.size()) return false;
    for (std::size_t i = 0; i < outer_parts.size(); ++i) {
        if (inner_parts[i] != outer_parts[i]) return false;
    }
    return true;
}

}  // namespace pv::consumer_commands
