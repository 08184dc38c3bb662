// A sub-command's request object, read field by field. The reader only
// decides whether a field is there and of its kind; what a refusal says is
// the sub-command's own complaint, so every command keeps its own codes and
// messages.
#pragma once

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_error.h"

namespace pv::engine {

// The request text as a JSON object; none when it is not JSON, not an
// object, or nests deeper than any request the host writes. The depth is
// checked before anything is parsed, so a text of brackets that never close
// costs one pass over it, not a tree of millions of empty arrays.
std::optional<nlohmann::json> parse_request(std::string_view body);

enum class FieldKind { text, boolean };

struct RequestField {
    const char* name;
    FieldKind kind;
};

class RequestReader {
  public:
    // complaint(name): the refusal for the field `name`, unknown or of the
    // wrong kind; complaint(std::nullopt): for a request that is no object,
    // or not one of the fields it must have.
    using Complaint = std::function<EngineError(std::optional<std::string_view> field)>;

    RequestReader(const nlohmann::json& request, Complaint complaint);

    // A closed request: an object of exactly these fields, each of its kind.
    // The fields are looked at in the object's own (sorted) order.
    EngineStatus exactly(std::initializer_list<RequestField> fields) const;
    // A field exactly() has found.
    std::string text(const char* name) const;
    bool boolean(const char* name) const;

    // An open request: a field that is absent or null leaves `out` as it
    // was. No text may hold a NUL byte.
    EngineStatus optional_text(const char* name, std::optional<std::string>& out) const;
    EngineStatus optional_boolean(const char* name, bool& out) const;
    EngineStatus optional_texts(const char* name, std::vector<std::string>& out) const;
    // A list whose entries are texts or null.
    EngineStatus optional_texts_or_nulls(const char* name,
                                         std::vector<std::optional<std::string>>& out) const;
    // The field as given; nullptr when it is absent or null.
    const nlohmann::json* optional_value(const char* name) const;

    EngineError complaint(std::optional<std::string_view> field) const { return complaint_(field); }

  private:
    const nlohmann::json& request_;
    Complaint complaint_;
};

// The complaint of the sub-commands the host drives with fixed requests:
// code "python_request_invalid", "The <what> request is invalid: " and the
// field's name after field_prefix, or "unexpected keys" for the request as a
// whole.
RequestReader::Complaint invalid_host_request(std::string what, std::string field_prefix = "");

}  // namespace pv::engine
