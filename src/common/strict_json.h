// The one strict JSON reader of the host, and the writer that keeps key order.
//
// Everything the engine writes (and, later, the signed policy documents and
// feed manifests) is read through here. nlohmann/json's own DOM is unfit for
// that: it keeps the last of two equal keys, reads 2^64 as a double and -0 as
// a signed integer, skips a byte-order mark and sorts object keys. The reader
// therefore drives nlohmann's SAX interface and builds a small tree of its
// own that remembers every member (duplicates included) and how each number
// was spelled, so the typed record readers on top can refuse what a record
// does not allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pv::strict_json {

class Value {
  public:
    enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };
    using Member = std::pair<std::string, Value>;

    Value() = default;
    static Value null() { return Value(); }
    static Value boolean(bool b);
    // A non-negative integer written without sign, fraction or exponent that
    // fits 64 bits: the only form a count may take.
    static Value unsigned_integer(std::uint64_t n);
    // A negative integer (or "-0").
    static Value signed_integer(std::int64_t n);
    // Any other number; the engine's spelling is kept.
    static Value float_number(std::string raw);
    static Value string(std::string s);
    static Value array();
    static Value object();

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_boolean() const { return kind_ == Kind::Boolean; }
    bool is_count() const { return kind_ == Kind::Unsigned; }

    bool as_boolean() const { return boolean_; }
    std::uint64_t as_count() const { return unsigned_; }
    std::int64_t as_signed() const { return signed_; }
    const std::string& as_string() const { return text_; }  // String, or a Float's spelling
    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    // Members in the order they were written, duplicates kept.
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>& members() { return members_; }

    // The last member of that name, or none.
    const Value* find(std::string_view key) const;

  private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    std::uint64_t unsigned_ = 0;
    std::int64_t signed_ = 0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

struct ReadLimits {
    // Objects and arrays may nest this deep; one level more is refused.
    std::size_t max_depth = 127;
    // Whether white space may follow the value (a file) or nothing at all may
    // (an engine reply line, whose framing was checked before).
    bool allow_trailing_whitespace = false;
    // Whether a key given twice in any object, at any depth, fails the whole
    // text (a command's arguments) or is kept for the record readers to judge
    // (an engine reply, whose readers name the record in the failure).
    bool refuse_duplicate_keys = false;
};

// Reads exactly one JSON value. Refused: invalid JSON, invalid UTF-8, a
// byte-order mark, nesting beyond the limit, anything after the value and,
// when the limits say so, a repeated key.
// The failure text describes the problem for the callers that show it.
Result<Value, std::string> parse(std::string_view text, ReadLimits limits = {});

// ---- typed record descriptions ----------------------------------------

enum class UnknownKeys { Refuse, Ignore };

struct FieldSpec {
    std::string_view name;
    bool required;
};

// The members of one record, looked up by the names of its description.
class RecordFields {
  public:
    // The member's value, or none when it is missing. With null_is_absent a
    // JSON null reads as missing too.
    const Value* get(std::string_view name, bool null_is_absent = false) const;

  private:
    friend Result<RecordFields, std::string> read_record(const Value&, std::string_view,
                                                         std::initializer_list<FieldSpec>,
                                                         UnknownKeys);
    std::vector<std::pair<std::string_view, const Value*>> fields_;
};

// Checks that `value` is an object, that no key occurs twice, that every
// required field is present and (with UnknownKeys::Refuse) that it holds no
// key the record does not define. `record` names the record in the failure.
Result<RecordFields, std::string> read_record(const Value& value, std::string_view record,
                                              std::initializer_list<FieldSpec> fields,
                                              UnknownKeys unknown = UnknownKeys::Refuse);

// Field readers: each refuses a value of another JSON kind, naming the key.
Result<std::string, std::string> read_text(const RecordFields& f, std::string_view key);
Result<std::optional<std::string>, std::string> read_optional_text(const RecordFields& f,
                                                                   std::string_view key);
Result<bool, std::string> read_boolean(const RecordFields& f, std::string_view key);
Result<std::uint64_t, std::string> read_count(const RecordFields& f, std::string_view key);

// ---- writing ----------------------------------------------------------

// Appends `text` as a JSON string (standard escapes, other control bytes as
// \u00XX, non-ASCII as UTF-8). False, with nothing appended, when the text
// is not valid UTF-8.
bool append_string(std::string& out, std::string_view text);

// The compact JSON text of a value read by `parse`, every object's members in
// ascending byte order of their keys (a repeated key keeps its last value).
std::string write_sorted(const Value& value);

// Writes one compact object with its keys in the order they are added.
class ObjectWriter {
  public:
    ObjectWriter();
    ObjectWriter& text(std::string_view key, std::string_view value);
    ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value);
    ObjectWriter& boolean(std::string_view key, bool value);
    ObjectWriter& optional_boolean(std::string_view key, std::optional<bool> value);
    ObjectWriter& count(std::string_view key, std::uint64_t value);
    ObjectWriter& optional_count(std::string_view key, std::optional<std::uint64_t> value);
    ObjectWriter& null(std::string_view key);
    // `json` must already be one complete JSON text.
    ObjectWriter& raw(std::string_view key, std::string_view json);
    ObjectWriter& text_list(std::string_view key, const std::vector<std::string>& values);
    ObjectWriter& optional_text_list(std::string_view key,
                                     const std::vector<std::optional<std::string>>& values);

    // The finished text, or none when some text was not valid UTF-8.
    std::optional<std::string> finish();

  private:
    void begin_member(std::string_view key);
    std::string out_;
    bool first_ = true;
    bool valid_ = true;
};

}  // namespace pv::strict_json
