#include "updates/release_manifest.h"

#include "common/strict_json.h"
#include "updates/https_client.h"

namespace pv::updates {
namespace {

namespace sj = strict_json;

bool digits(std::string_view text, size_t at, size_t count, int* value) {
    if (at + count > text.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// An optional text member: absent is none, another kind refuses the manifest.
Result<std::optional<std::string>, std::string> optional_text(const sj::Value& object,
                                                              std::string_view key) {
    const sj::Value* value = object.find(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return fail("manifest " + std::string(key) + " is not a text");
    return std::optional<std::string>(value->as_string());
}

bool no_repeated_keys(const sj::Value& value) {
    if (value.is_object()) {
        const auto& members = value.members();
        for (size_t i = 0; i < members.size(); ++i) {
            for (size_t j = i + 1; j < members.size(); ++j) {
                if (members[i].first == members[j].first) return false;
            }
            if (!no_repeated_keys(members[i].second)) return false;
        }
    } else if (value.is_array()) {
        for (const auto& item : value.items()) {
            if (!no_repeated_keys(item)) return false;
        }
    }
    return true;
}

Result<ReleaseArchive, std::string> read_archive(const sj::Value& object, std::string_view where) {
    auto url = optional_text(object, "url");
    auto signature = optional_text(object, "signature");
    if (!url) return fail(url.error());
    if (!signature) return fail(signature.error());
    if (!url->has_value() || !signature->has_value()) {
        return fail(std::string(where) + " lacks url or signature");
    }
    if (!parse_url(**url)) return fail(std::string(where) + " url is not a URL");
    return ReleaseArchive{**url, **signature};
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
    int year, month, day, hour, minute, second;
    if (!digits(t, 0, 4, &year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, &month) ||
        t[7] != '-' || !digits(t, 8, 2, &day) || (t[10] != 'T' && t[10] != 't') ||
        !digits(t, 11, 2, &hour) || t[13] != ':' || !digits(t, 14, 2, &minute) || t[16] != ':' ||
        !digits(t, 17, 2, &second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return false;
    }
    size_t at = 19;
    if (at < t.size() && t[at] == '.') {
        size_t start = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == start) return false;
    }
    if (at >= t.size()) return false;
    if ((t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) return true;
    if (t[at] != '+' && t[at] != '-') return false;
    int offset_hour, offset_minute;
    return t.size() == at + 6 && digits(t, at + 1, 2, &offset_hour) && t[at + 3] == ':' &&
           digits(t, at + 4, 2, &offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view body) {
    sj::ReadLimits limits;
    limits.max_depth = 128;
    limits.allow_trailing_whitespace = true;
    auto parsed = sj::parse(body, limits);
    if (!parsed) return fail(parsed.error());
    const sj::Value& root = *parsed;
    if (!root.is_object()) return fail(std::string("manifest is not an object"));
    if (!no_repeated_keys(root)) return fail(std::string("manifest repeats a key"));

    ReleaseManifest manifest;
    // "version" wins when both it and "name" are given.
    const sj::Value* version = root.find("version");
    if (version == nullptr) version = root.find("name");
    if (version == nullptr || !version->is_string()) {
        return fail(std::string("manifest has no version text"));
    }
    auto semver = SemanticVersion::parse(without_leading_v(version->as_string()));
    if (!semver) return fail(std::string("manifest version is not a semantic version"));
    manifest.version = std::move(*semver);

    auto notes = optional_text(root, "notes");
    if (!notes) return fail(notes.error());
    manifest.notes = std::move(*notes);
    auto pub_date = optional_text(root, "pub_date");
    if (!pub_date) return fail(pub_date.error());
    if (pub_date->has_value() && !is_rfc3339_date_time(**pub_date)) {
        return fail(std::string("manifest pub_date is not an RFC 3339 date and time"));
    }
    manifest.pub_date = std::move(*pub_date);

    if (const sj::Value* platforms = root.find("platforms");
        platforms != nullptr && !platforms->is_null()) {
        if (!platforms->is_object())
            return fail(std::string("manifest platforms is not an object"));
        std::map<std::string, ReleaseArchive> entries;
        for (const auto& [key, entry] : platforms->members()) {
            if (!entry.is_object()) return fail("platform " + key + " is not an object");
            auto archive = read_archive(entry, "platform entry");
            // An entry that lacks a url or a signature is skipped rather than
            // spoiling the whole manifest; a wrongly typed one is refused.
            if (!archive) {
                const sj::Value* url = entry.find("url");
                const sj::Value* sig = entry.find("signature");
                if (url != nullptr && url->is_null()) url = nullptr;
                if (sig != nullptr && sig->is_null()) sig = nullptr;
                if ((url != nullptr && !url->is_string()) ||
                    (sig != nullptr && !sig->is_string()) || (url != nullptr && sig != nullptr)) {
                    return fail(archive.error());
                }
                continue;
            }
            entries.emplace(key, std::move(*archive));
        }
        manifest.platforms = std::move(entries);
    } else {
        auto url = optional_text(root, "url");
        auto signature = optional_text(root, "signature");
        if (!url) return fail(url.error());
        if (!signature) return fail(signature.error());
        // Without platforms the top-level pair is used only when both are
        // there; a missing one matters only for a release that is offered.
        if (url->has_value() && signature->has_value()) {
            auto archive = read_archive(root, "manifest");
            if (!archive) return fail(archive.error());
            manifest.archive = std::move(*archive);
        }
    }
    return manifest;
}

const std::array<std::string, 2>& running_platform_keys() {
#if defined(__APPLE__)
    static const std::string os = "darwin";
#elif defined(_WIN32)
    static const std::string os = "windows";
#else
    static const std::string os = "linux";
#endif
#if defined(__aarch64__)
    static const std::string arch = "aarch64";
#elif defined(__x86_64__)
    static const std::string arch = "x86_64";
#elif defined(__i386__)
    static const std::string arch = "i686";
#elif defined(__arm__)
    static const std::string arch = "armv7";
#else
    static const std::string arch = "unknown";
#endif
    static const std::array<std::string, 2> keys = {os + "-" + arch + "-app", os + "-" + arch};
    return keys;
}

std::optional<ReleaseArchive> archive_for_running_platform(const ReleaseManifest& manifest) {
    if (!manifest.platforms) return manifest.archive;
    for (const auto& key : running_platform_keys()) {
        auto found = manifest.platforms->find(key);
        if (found != manifest.platforms->end()) return found->second;
    }
    return std::nullopt;
}

}  // namespace pv::updates
