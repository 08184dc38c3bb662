// Signed policy documents and their envelopes for the policy store tests.
#pragma once

#include <string>

#include "test_signing.h"

namespace pv::test {

inline std::string policy_document(unsigned long long sequence,
                                   const std::string& message = "Update",
                                   const std::string& urgency = "critical",
                                   const std::string& latest = "1.0.9",
                                   const std::string& minimum = "1.0.5") {
    return R"({"purpose":"palvatrenook-security-update-policy","schema_version":1,"sequence":)" +
           std::to_string(sequence) + R"(,"urgency":")" + urgency + R"(","latest_version":")" +
           latest + R"(","minimum_safe_version":")" + minimum + R"(","message":")" + message +
           "\"}";
}

inline std::string policy_envelope(const std::string& document, const std::string& signature_base64,
                                   const std::string& schema = "1", const std::string& extra = "") {
    return R"({"schema_version":)" + schema + R"(,"document_base64":")" + base64(document) +
           R"(","signature_base64":")" + signature_base64 + "\"" + extra + "}";
}

inline std::string signed_policy_envelope(const SodiumMinisignKey& key,
                                          const std::string& document) {
    return policy_envelope(document, base64(key.sign(document, "policy", true)));
}

}  // namespace pv::test
