#include "updates/policy_envelope.h"

#include "common/strict_json.h"
#include "updates/standard_base64.h"

namespace pv::updates {

std::optional<PolicyEnvelope> read_policy_envelope(std::string_view bytes) {
    namespace sj = strict_json;
    sj::ReadLimits limits;
    limits.max_depth = 128;
    limits.allow_trailing_whitespace = true;
    auto parsed = sj::parse(bytes, limits);
    if (!parsed) return std::nullopt;
    auto fields = sj::read_record(
        *parsed, "policy envelope",
        {{"schema_version", true}, {"document_base64", true}, {"signature_base64", true}});
    if (!fields) return std::nullopt;
    auto schema = sj::read_count(*fields, "schema_version");
    auto document = sj::read_text(*fields, "document_base64");
    auto signature = sj::read_text(*fields, "signature_base64");
    if (!schema || !document || !signature || *schema != 1) return std::nullopt;
    if (document->empty() || document->size() > 8192) return std::nullopt;
    if (signature->empty() || signature->size() > 4096) return std::nullopt;
    auto decoded = decode_standard_base64(*document);
    if (!decoded) return std::nullopt;
    return PolicyEnvelope{std::move(*decoded), std::move(*signature)};
}

}  // namespace pv::updates
