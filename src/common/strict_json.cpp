#include "common/strict_json.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "common/unicode_text.h"

namespace pv::strict_json {

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = b;
    return v;
}
Value Value::unsigned_integer(std::uint64_t n) {
    Value v;
    v.kind_ = Kind::Unsigned;
    v.unsigned_ = n;
    return v;
}
Value Value::signed_integer(std::int64_t n) {
    Value v;
    v.kind_ = Kind::Signed;
    v.signed_ = n;
    return v;
}
Value Value::float_number(std::string raw) {
    Value v;
    v.kind_ = Kind::Float;
    v.text_ = std::move(raw);
    return v;
}
Value Value::string(std::string s) {
    Value v;
    v.kind_ = Kind::String;
    v.text_ = std::move(s);
    return v;
}
Value Value::array() {
    Value v;
    v.kind_ = Kind::Array;
    return v;
}
Value Value::object() {
    Value v;
    v.kind_ = Kind::Object;
    return v;
}

const Value* Value::find(std::string_view key) const {
    const Value* found = nullptr;
    for (const auto& [name, value] : members_) {
        if (name == key) found = &value;
    }
    return found;
}

namespace {

// Builds the tree from nlohmann's SAX events. Each open container sits on
// the stack; a container's address stays put while it is open because only
// its own children vector grows.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    TreeBuilder(std::size_t max_depth, bool refuse_duplicate_keys)
        : max_depth_(max_depth), refuse_duplicate_keys_(refuse_duplicate_keys) {}

    bool null() { return put(Value::null()); }
    bool boolean(bool b) { return put(Value::boolean(b)); }
    // nlohmann reports a number with a leading minus here, "-0" included.
    bool number_integer(json::number_integer_t n) { return put(Value::signed_integer(n)); }
    bool number_unsigned(json::number_unsigned_t n) { return put(Value::unsigned_integer(n)); }
    // Fractions, exponents and integers beyond 64 bits (2^64 among them).
    bool number_float(json::number_float_t, const json::string_t& raw) {
        return put(Value::float_number(raw));
    }
    bool string(json::string_t& s) { return put(Value::string(std::move(s))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (refuse_duplicate_keys_) object_keys_.emplace_back();
        return open(Value::object());
    }
    bool key(json::string_t& k) {
        if (refuse_duplicate_keys_ && !object_keys_.back().insert(k).second) {
            error_ =
                "duplicate key " + json(k).dump(-1, ' ', false, json::error_handler_t::replace);
            return false;
        }
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() {
        if (refuse_duplicate_keys_) object_keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (error_.empty()) error_ = e.what();
        return false;
    }

    Value take() { return std::move(root_); }
    const std::string& error() const { return error_; }

  private:
    Value* place(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value* parent = stack_.back();
        if (parent->is_object()) {
            parent->members().emplace_back(std::move(pending_key_), std::move(v));
            return &parent->members().back().second;
        }
        parent->items().push_back(std::move(v));
        return &parent->items().back();
    }
    bool put(Value v) {
        place(std::move(v));
        return true;
    }
    bool open(Value v) {
        if (stack_.size() + 1 > max_depth_) {
            error_ = "JSON nested deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        stack_.push_back(place(std::move(v)));
        return true;
    }

    std::size_t max_depth_;
    bool refuse_duplicate_keys_;
    // The keys seen so far in each open object, innermost last; kept only
    // when repeated keys are refused.
    std::vector<std::set<std::string>> object_keys_;
    Value root_;
    std::vector<Value*> stack_;
    std::string pending_key_;
    std::string error_;
};

bool is_json_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Result<Value, std::string> parse(std::string_view text, ReadLimits limits) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        return fail(std::string("JSON text begins with a byte-order mark"));
    }
    if (!limits.allow_trailing_whitespace && !text.empty() && is_json_whitespace(text.back())) {
        return fail(std::string("white space after the JSON value"));
    }
    TreeBuilder builder(limits.max_depth, limits.refuse_duplicate_keys);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
    if (!ok) {
        return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return builder.take();
}

// ---- records -------------------------------------------------------------

const Value* RecordFields::get(std::string_view name, bool null_is_absent) const {
    for (const auto& [key, value] : fields_) {
        if (key == name) {
            if (value && null_is_absent && value->is_null()) return nullptr;
            return value;
        }
    }
    return nullptr;
}

Result<RecordFields, std::string> read_record(const Value& value, std::string_view record,
                                              std::initializer_list<FieldSpec> fields,
                                              UnknownKeys unknown) {
    std::string name(record);
    if (!value.is_object()) return fail(name + ": expected a JSON object");
    RecordFields out;
    for (const auto& spec : fields) out.fields_.emplace_back(spec.name, nullptr);
    // An ignored key may still not be given twice: the record as a whole must
    // be unambiguous. Kept in a hash set, so a record of many keys costs
    // their number, not its square.
    std::unordered_set<std::string_view> ignored;
    for (const auto& [key, member] : value.members()) {
        auto slot = std::find_if(out.fields_.begin(), out.fields_.end(),
                                 [&](const auto& f) { return f.first == key; });
        if (slot == out.fields_.end()) {
            if (unknown == UnknownKeys::Refuse) {
                return fail(name + ": unknown key \"" + key + "\"");
            }
            if (!ignored.insert(key).second) {
                return fail(name + ": duplicate key \"" + key + "\"");
            }
            continue;
        }
        if (slot->second != nullptr) return fail(name + ": duplicate key \"" + key + "\"");
        slot->second = &member;
    }
    auto spec = fields.begin();
    for (const auto& [key, found] : out.fields_) {
        if (spec->required && found == nullptr) {
            return fail(name + ": missing key \"" + std::string(key) + "\"");
        }
        ++spec;
    }
    return out;
}

namespace {
std::string wrong_kind(std::string_view key, const char* expected) {
    return "key \"" + std::string(key) + "\": expected " + expected;
}
}  // namespace

Result<std::string, std::string> read_text(const RecordFields& f, std::string_view key) {
    const Value* v = f.get(key);
    if (!v || !v->is_string()) return fail(wrong_kind(key, "a string"));
    return v->as_string();
}

Result<std::optional<std::string>, std::string> read_optional_text(const RecordFields& f,
                                                                   std::string_view key) {
    const Value* v = f.get(key, true);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return fail(wrong_kind(key, "a string or null"));
    return std::optional<std::string>(v->as_string());
}

Result<bool, std::string> read_boolean(const RecordFields& f, std::string_view key) {
    const Value* v = f.get(key);
    if (!v || !v->is_boolean()) return fail(wrong_kind(key, "a boolean"));
    return v->as_boolean();
}

Result<std::uint64_t, std::string> read_count(const RecordFields& f, std::string_view key) {
    const Value* v = f.get(key);
    if (!v || !v->is_count()) return fail(wrong_kind(key, "a non-negative integer"));
    return v->as_count();
}

// ---- writing ---------------------------------------------------------------

bool append_string(std::string& out, std::string_view text) {
    if (!unicode_text::is_valid_utf8(text)) return false;
    static const char* const hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return true;
}

namespace {
void write_sorted_into(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Boolean:
            out += v.as_boolean() ? "true" : "false";
            break;
        case Value::Kind::Unsigned:
            out += std::to_string(v.as_count());
            break;
        case Value::Kind::Signed:
            // "-0" reads as signed zero; keep its sign.
            out += v.as_signed() == 0 ? "-0" : std::to_string(v.as_signed());
            break;
        case Value::Kind::Float:
            out += v.as_string();
            break;
        case Value::Kind::String:
            append_string(out, v.as_string());
            break;
        case Value::Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                write_sorted_into(out, item);
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::Object: {
            // std::string compares bytes as unsigned char: byte-wise order.
            std::map<std::string_view, const Value*> sorted;
            for (const auto& [key, member] : v.members()) sorted[key] = &member;
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : sorted) {
                if (!first) out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                write_sorted_into(out, *member);
            }
            out.push_back('}');
            break;
        }
    }
}
}  // namespace

std::string write_sorted(const Value& value) {
    std::string out;
    write_sorted_into(out, value);
    return out;
}

ObjectWriter::ObjectWriter() : out_("{") {}

void ObjectWriter::begin_member(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    valid_ = append_string(out_, key) && valid_;
    out_.push_back(':');
}

ObjectWriter& ObjectWriter::text(std::string_view key, std::string_view value) {
    begin_member(key);
    valid_ = append_string(out_, value) && valid_;
    return *this;
}
ObjectWriter& ObjectWriter::optional_text(std::string_view key,
                                          const std::optional<std::string>& value) {
    return value ? text(key, *value) : null(key);
}
ObjectWriter& ObjectWriter::boolean(std::string_view key, bool value) {
    return raw(key, value ? "true" : "false");
}
ObjectWriter& ObjectWriter::optional_boolean(std::string_view key, std::optional<bool> value) {
    return value ? boolean(key, *value) : null(key);
}
ObjectWriter& ObjectWriter::count(std::string_view key, std::uint64_t value) {
    return raw(key, std::to_string(value));
}
ObjectWriter& ObjectWriter::optional_count(std::string_view key,
                                           std::optional<std::uint64_t> value) {
    return value ? count(key, *value) : null(key);
}
ObjectWriter& ObjectWriter::null(std::string_view key) {
    return raw(key, "null");
}
ObjectWriter& ObjectWriter::raw(std::string_view key, std::string_view json) {
    begin_member(key);
    out_ += json;
    return *this;
}
ObjectWriter& ObjectWriter::text_list(std::string_view key,
                                      const std::vector<std::string>& values) {
    begin_member(key);
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out_.push_back(',');
        valid_ = append_string(out_, values[i]) && valid_;
    }
    out_.push_back(']');
    return *this;
}
ObjectWriter& ObjectWriter::optional_text_list(
    std::string_view key, const std::vector<std::optional<std::string>>& values) {
    begin_member(key);
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out_.push_back(',');
        if (values[i]) {
            valid_ = append_string(out_, *values[i]) && valid_;
        } else {
            out_ += "null";
        }
    }
    out_.push_back(']');
    return *this;
}

std::optional<std::string> ObjectWriter::finish() {
    if (!valid_) return std::nullopt;
    return out_ + "}";
}

}  // namespace pv::strict_json
