#include "updates/security_policy_anchor.h"

#include "updates/policy_envelope.h"
#include "updates/secret_service_item.h"

namespace pv::updates::security_policy_anchor {

using Loaded = Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string>;

StoreRead read_store() {
    return read_secret_service_item(kService, kAccount);
}

Loaded load_from_read(const StoreRead& read, std::string_view public_key) {
    if (!read) return fail(std::string("policy_anchor_keychain_read_failed"));
    if (!read->has_value()) return std::optional<VerifiedSecurityUpdatePolicy>();
    const std::string& data = **read;
    if (data.empty() || data.size() > 12288) return fail(std::string("policy_anchor_size_invalid"));
    auto envelope = read_policy_envelope(data);
    // Unlike the cache, the anchor bounds the decoded document itself.
    if (!envelope || envelope->document.empty() || envelope->document.size() > 4096) {
        return fail(std::string("policy_anchor_invalid"));
    }
    auto verified =
        verify_signed_security_policy(envelope->document, envelope->signature_base64, public_key);
    if (!verified) return fail(verified.error());
    return std::optional<VerifiedSecurityUpdatePolicy>(std::move(*verified));
}

Loaded load_from_store(std::string_view public_key) {
    return load_from_read(read_store(), public_key);
}

}  // namespace pv::updates::security_policy_anchor
