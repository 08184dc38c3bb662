// The envelope that both policy stores hold: {schema_version, document_base64,
// signature_base64}, exactly these keys, read strictly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv::updates {

struct PolicyEnvelope {
    std::string document;          // decoded from document_base64
    std::string signature_base64;  // passed on unchanged
};

// None when the bytes are not a valid envelope, break a bound, or
// document_base64 does not decode.
std::optional<PolicyEnvelope> read_policy_envelope(std::string_view bytes);

}  // namespace pv::updates
