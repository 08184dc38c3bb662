#include "updates/security_update_policy.h"

#include <charconv>

#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "updates/minisign.h"
#include "updates/standard_base64.h"

namespace pv::updates {
namespace {

namespace sj = strict_json;

constexpr std::string_view kPurpose = "palvatrenook-security-update-policy";
constexpr size_t kMaxDocumentBytes = 4096;
constexpr size_t kMaxSignatureBytes = 4096;
constexpr size_t kMaxPublicKeyBytes = 1024;
constexpr size_t kMaxMessageBytes = 240;

// No character below U+0020 and none from U+007F to U+009F (U+0085 among
// them); the text is valid UTF-8 already.
bool message_characters_allowed(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // U+0080..U+009F are written C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

struct UntrustedPolicy {
    std::string purpose;
    std::uint64_t schema_version = 0;
    std::uint64_t sequence = 0;
    SecurityUpdateUrgency urgency = SecurityUpdateUrgency::Routine;
    std::string latest_version;
    std::string minimum_safe_version;
    std::string message;
};

std::optional<UntrustedPolicy> read_document(std::string_view document) {
    sj::ReadLimits limits;
    limits.max_depth = 128;
    limits.allow_trailing_whitespace = true;
    auto parsed = sj::parse(document, limits);
    if (!parsed) return std::nullopt;
    auto fields = sj::read_record(*parsed, "policy",
                                  {{"purpose", true},
                                   {"schema_version", true},
                                   {"sequence", true},
                                   {"urgency", true},
                                   {"latest_version", true},
                                   {"minimum_safe_version", true},
                                   {"message", true}});
    if (!fields) return std::nullopt;
    UntrustedPolicy policy;
    auto purpose = sj::read_text(*fields, "purpose");
    auto schema = sj::read_count(*fields, "schema_version");
    auto sequence = sj::read_count(*fields, "sequence");
    auto urgency = sj::read_text(*fields, "urgency");
    auto latest = sj::read_text(*fields, "latest_version");
    auto minimum = sj::read_text(*fields, "minimum_safe_version");
    auto message = sj::read_text(*fields, "message");
    if (!purpose || !schema || !sequence || !urgency || !latest || !minimum || !message) {
        return std::nullopt;
    }
    if (*schema > 255) return std::nullopt;
    if (*urgency == "routine") {
        policy.urgency = SecurityUpdateUrgency::Routine;
    } else if (*urgency == "important") {
        policy.urgency = SecurityUpdateUrgency::Important;
    } else if (*urgency == "critical") {
        policy.urgency = SecurityUpdateUrgency::Critical;
    } else {
        return std::nullopt;
    }
    policy.purpose = std::move(*purpose);
    policy.schema_version = *schema;
    policy.sequence = *sequence;
    policy.latest_version = std::move(*latest);
    policy.minimum_safe_version = std::move(*minimum);
    policy.message = std::move(*message);
    return policy;
}

}  // namespace

std::string_view security_update_decision_name(SecurityUpdateDecision decision) {
    switch (decision) {
        case SecurityUpdateDecision::OfflineAllowed:
            return "OfflineAllowed";
        case SecurityUpdateDecision::UpToDate:
            return "UpToDate";
        case SecurityUpdateDecision::RoutineAvailable:
            return "RoutineAvailable";
        case SecurityUpdateDecision::ImportantAvailable:
            return "ImportantAvailable";
        case SecurityUpdateDecision::CriticalRequired:
            return "CriticalRequired";
    }
    return "OfflineAllowed";
}

Result<StableVersion, std::string> StableVersion::parse(std::string_view text) {
    const std::string invalid = "policy_version_invalid";
    if (text.empty() || text.size() > 32) return fail(invalid);
    std::uint32_t parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int index = 0; index < 3; ++index) {
        size_t end = text.find('.', start);
        if (index < 2 && end == std::string_view::npos) return fail(invalid);
        if (index == 2) {
            if (end != std::string_view::npos) return fail(invalid);
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || (part.size() > 1 && part[0] == '0')) return fail(invalid);
        for (char c : part) {
            if (c < '0' || c > '9') return fail(invalid);
        }
        auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), parts[index]);
        if (error != std::errc() || ptr != part.data() + part.size()) return fail(invalid);
        start = end + 1;
    }
    return StableVersion{parts[0], parts[1], parts[2]};
}

Result<VerifiedSecurityUpdatePolicy, std::string> verify_signed_security_policy(
    std::string_view document, std::string_view signature_base64,
    std::string_view public_key_base64) {
    // Every bound before any decoding.
    if (document.empty() || document.size() > kMaxDocumentBytes) {
        return fail(std::string("policy_document_size_invalid"));
    }
    if (signature_base64.empty() || signature_base64.size() > kMaxSignatureBytes ||
        public_key_base64.empty() || public_key_base64.size() > kMaxPublicKeyBytes) {
        return fail(std::string("policy_signature_encoding_invalid"));
    }
    const auto key_text = decode_standard_base64(public_key_base64);
    if (!key_text || !unicode_text::is_valid_utf8(*key_text)) {
        return fail(std::string("policy_public_key_invalid"));
    }
    const auto key = parse_minisign_public_key(*key_text);
    if (!key) return fail(std::string("policy_public_key_invalid"));
    const auto signature_text = decode_standard_base64(signature_base64);
    if (!signature_text || !unicode_text::is_valid_utf8(*signature_text)) {
        return fail(std::string("policy_signature_invalid"));
    }
    const auto signature = parse_minisign_signature(*signature_text);
    if (!signature || !minisign_verify(*key, *signature, document)) {
        return fail(std::string("policy_signature_invalid"));
    }
    // Only signed bytes are ever read as JSON.
    auto policy = read_document(document);
    if (!policy) return fail(std::string("policy_document_invalid"));
    if (policy->purpose != kPurpose) return fail(std::string("policy_purpose_invalid"));
    if (policy->schema_version != 1 || policy->sequence == 0) {
        return fail(std::string("policy_schema_invalid"));
    }
    if (policy->message.empty() || policy->message.size() > kMaxMessageBytes ||
        !message_characters_allowed(policy->message)) {
        return fail(std::string("policy_message_invalid"));
    }
    auto latest = StableVersion::parse(policy->latest_version);
    if (!latest) return fail(latest.error());
    auto minimum = StableVersion::parse(policy->minimum_safe_version);
    if (!minimum) return fail(minimum.error());
    if (*latest < *minimum) return fail(std::string("policy_minimum_above_latest"));

    VerifiedSecurityUpdatePolicy verified;
    verified.schema_version = static_cast<std::uint8_t>(policy->schema_version);
    verified.sequence = policy->sequence;
    verified.purpose = std::move(policy->purpose);
    verified.urgency = policy->urgency;
    verified.latest_version = std::move(policy->latest_version);
    verified.minimum_safe_version = std::move(policy->minimum_safe_version);
    verified.message = std::move(policy->message);
    return verified;
}

Result<SecurityUpdateDecision, std::string> decide_security_update(
    const VerifiedSecurityUpdatePolicy* policy, std::string_view running_version) {
    auto running = StableVersion::parse(running_version);
    if (!running) return fail(running.error());
    if (policy == nullptr) return SecurityUpdateDecision::OfflineAllowed;
    auto latest = StableVersion::parse(policy->latest_version);
    if (!latest) return fail(latest.error());
    auto minimum = StableVersion::parse(policy->minimum_safe_version);
    if (!minimum) return fail(minimum.error());
    if (*running >= *latest) return SecurityUpdateDecision::UpToDate;
    switch (policy->urgency) {
        case SecurityUpdateUrgency::Routine:
            return SecurityUpdateDecision::RoutineAvailable;
        case SecurityUpdateUrgency::Important:
            return SecurityUpdateDecision::ImportantAvailable;
        case SecurityUpdateUrgency::Critical:
            return *running < *minimum ? SecurityUpdateDecision::CriticalRequired
                                       : SecurityUpdateDecision::ImportantAvailable;
    }
    return SecurityUpdateDecision::RoutineAvailable;
}

bool same_verified_security_policy(const VerifiedSecurityUpdatePolicy& a,
                                   const VerifiedSecurityUpdatePolicy& b) {
    return a.schema_version == b.schema_version && a.sequence == b.sequence &&
           a.purpose == b.purpose && a.urgency == b.urgency &&
           a.latest_version == b.latest_version &&
           a.minimum_safe_version == b.minimum_safe_version && a.message == b.message;
}

}  // namespace pv::updates
