#include "stage/attachment_export_names.h"

#include <algorithm>

namespace pv::engine {
namespace {

constexpr std::size_t kMaxStemBytes = 80;

std::string safe_stem(const std::string& original) {
    std::string name = original;
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    std::string out;
    bool gap = false;
    for (unsigned char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += '_';
        gap = false;
        if (out.size() >= kMaxStemBytes) break;
        out += static_cast<char>(c);
    }
    while (!out.empty() && (out.back() == '_' || out.back() == '-')) out.pop_back();
    return out.empty() ? std::string("attachment") : out;
}

std::string extension_of(const std::string& stage_name) {
    std::size_t dot = stage_name.find('.');
    return dot == std::string::npos ? std::string("bin") : stage_name.substr(dot + 1);
}

}  // namespace

std::vector<std::string> attachment_export_names(const std::vector<ExportableAttachment>& list) {
    std::size_t present = static_cast<std::size_t>(std::count_if(
        list.begin(), list.end(),
        [](const ExportableAttachment& a) { return !a.missing && !a.stage_name.empty(); }));
    std::size_t width = std::max<std::size_t>(4, std::to_string(present).size());
    std::vector<std::string> names;
    names.reserve(list.size());
    std::size_t number = 0;
    for (const ExportableAttachment& a : list) {
        if (a.missing || a.stage_name.empty()) {
            names.emplace_back();
            continue;
        }
        std::string digits = std::to_string(++number);
        digits.insert(0, width - digits.size(), '0');
        names.push_back(digits + "_" + safe_stem(a.original_name) + "." +
                        extension_of(a.stage_name));
    }
    return names;
}

}  // namespace pv::engine
