#include "core/request_reader.h"

#include <algorithm>

#include "common/json_nesting.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"

namespace pv::engine {

using nlohmann::json;

namespace {

// The deepest request the host sends is an extraction request around the
// requested scope the interface gave it, which the host reads at most as
// deep as its strict reader allows; one level is the request object itself.
constexpr std::size_t kMaxRequestDepth = strict_json::ReadLimits{}.max_depth + 1;

}  // namespace

std::optional<json> parse_request(std::string_view body) {
    if (!json_nesting::nests_within(body, kMaxRequestDepth)) return std::nullopt;
    json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return std::nullopt;
    return request;
}

RequestReader::RequestReader(const json& request, Complaint complaint)
    : request_(request), complaint_(std::move(complaint)) {}

EngineStatus RequestReader::exactly(std::initializer_list<RequestField> fields) const {
    if (!request_.is_object() || request_.size() != fields.size()) {
        return fail(complaint_(std::nullopt));
    }
    for (const auto& [key, value] : request_.items()) {
        auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const RequestField& f) { return key == f.name; });
        bool fits = field != fields.end() &&
                    (field->kind == FieldKind::text ? value.is_string() : value.is_boolean());
        if (!fits) return fail(complaint_(key));
    }
    return Ok{};
}

std::string RequestReader::text(const char* name) const {
    return request_[name].get<std::string>();
}

bool RequestReader::boolean(const char* name) const {
    return request_[name].get<bool>();
}

const json* RequestReader::optional_value(const char* name) const {
    auto it = request_.find(name);
    if (it == request_.end() || it->is_null()) return nullptr;
    return &*it;
}

EngineStatus RequestReader::optional_text(const char* name, std::optional<std::string>& out) const {
    const json* value = optional_value(name);
    if (!value) return Ok{};
    if (!value->is_string()) return fail(complaint_(name));
    out = value->get<std::string>();
    if (unicode_text::has_nul(*out)) return fail(complaint_(name));
    return Ok{};
}

EngineStatus RequestReader::optional_boolean(const char* name, bool& out) const {
    const json* value = optional_value(name);
    if (!value) return Ok{};
    if (!value->is_boolean()) return fail(complaint_(name));
    out = value->get<bool>();
    return Ok{};
}

EngineStatus RequestReader::optional_texts(const char* name, std::vector<std::string>& out) const {
    const json* value = optional_value(name);
    if (!value) return Ok{};
    if (!value->is_array()) return fail(complaint_(name));
    for (const auto& entry : *value) {
        if (!entry.is_string()) return fail(complaint_(name));
        out.push_back(entry.get<std::string>());
        if (unicode_text::has_nul(out.back())) return fail(complaint_(name));
    }
    return Ok{};
}

EngineStatus RequestReader::optional_texts_or_nulls(
    const char* name, std::vector<std::optional<std::string>>& out) const {
    const json* value = optional_value(name);
    if (!value) return Ok{};
    if (!value->is_array()) return fail(complaint_(name));
    for (const auto& entry : *value) {
        if (entry.is_null()) {
            out.emplace_back();
        } else if (entry.is_string() && !unicode_text::has_nul(entry.get<std::string>())) {
            out.emplace_back(entry.get<std::string>());
        } else {
            return fail(complaint_(name));
        }
    }
    return Ok{};
}

RequestReader::Complaint invalid_host_request(std::string what, std::string field_prefix) {
    return [what = std::move(what),
            field_prefix = std::move(field_prefix)](std::optional<std::string_view> field) {
        return request_error("python_request_invalid",
                             "The " + what + " request is invalid: " +
                                 (field ? field_prefix + std::string(*field) : "unexpected keys"));
    };
}

}  // namespace pv::engine
