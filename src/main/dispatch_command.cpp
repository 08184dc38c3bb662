// The single handler of every named command call from the page.
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "main/async_runtime.h"
#include "main/command_table.h"
#include "main/host.h"

namespace pv::app {
namespace {

using nlohmann::json;

std::string as_json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Refuses a key given twice in any object of the arguments: the page cannot
// send one, and a record read with the last of two values would hide what
// the caller meant.
class DuplicateKeyCheck : public nlohmann::json_sax<json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) override {
        if (!keys_.back().insert(key).second) {
            duplicate_ = key;
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        problem_ = error.what();
        return false;
    }

    std::optional<std::string> problem() const {
        if (duplicate_) return "duplicate key " + as_json_string(*duplicate_);
        return problem_;
    }

private:
    std::vector<std::set<std::string>> keys_;
    std::optional<std::string> duplicate_;
    std::optional<std::string> problem_;
};

struct ReadFailure {
    std::string text;
};

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " is missing the argument " + as_json_string(key);
}

std::string wrong_type_text(std::string_view command, std::string_view key, std::string_view problem) {
    return "invalid argument " + as_json_string(key) + " for command " + std::string(command) + ": " +
           std::string(problem);
}

std::string json_kind(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::binary: return "binary data";
        default: return "a number";
    }
}

// Reads the arguments in table order, then the managed states in table
// order; the first failure is the only one reported.
std::optional<ReadFailure> read_call(const CommandRow& row, const desktop::CommandCall& call,
                                     HostPlatform& platform, CallInput& input) {
    json arguments = json::object();
    if (!row.args.empty()) {
        if (call.raw_payload) {
            return ReadFailure{"command " + std::string(row.name) +
                               " expected a JSON object holding the argument " +
                               as_json_string(row.args.front().key)};
        }
        DuplicateKeyCheck check;
        const bool parsed = json::sax_parse(call.args_json, &check);
        if (!parsed) {
            return ReadFailure{wrong_type_text(row.name, row.args.front().key,
                                               check.problem().value_or("malformed arguments"))};
        }
        arguments = json::parse(call.args_json, nullptr, false);
        if (!arguments.is_object()) {
            return ReadFailure{"command " + std::string(row.name) +
                               " expected a JSON object holding the argument " +
                               as_json_string(row.args.front().key)};
        }
    }
    for (const ArgSpec& spec : row.args) {
        ArgValue value;
        auto found = arguments.find(std::string(spec.key));
        const bool present = found != arguments.end();
        switch (spec.type) {
            case ArgType::Text:
                if (!present) return ReadFailure{missing_key_text(row.name, spec.key)};
                if (!found->is_string()) {
                    return ReadFailure{wrong_type_text(row.name, spec.key,
                                                       "expected a string, found " + json_kind(*found))};
                }
                value.text = found->get<std::string>();
                break;
            case ArgType::OptionalText:
                if (present && !found->is_null()) {
                    if (!found->is_string()) {
                        return ReadFailure{wrong_type_text(
                            row.name, spec.key, "expected a string or null, found " + json_kind(*found))};
                    }
                    value.option = found->get<std::string>();
                }
                break;
            case ArgType::Boolean:
                if (!present) return ReadFailure{missing_key_text(row.name, spec.key)};
                if (!found->is_boolean()) {
                    return ReadFailure{wrong_type_text(row.name, spec.key,
                                                       "expected a boolean, found " + json_kind(*found))};
                }
                value.boolean = found->get<bool>();
                break;
            case ArgType::Record:
                if (!present) return ReadFailure{missing_key_text(row.name, spec.key)};
                if (spec.check) {
                    if (auto problem = spec.check(*found)) {
                        return ReadFailure{wrong_type_text(row.name, spec.key, *problem)};
                    }
                }
                value.record = *found;
                break;
        }
        input.args.push_back(std::move(value));
    }
    for (const StateSpec& spec : row.states) {
        auto found = spec.lookup(platform.managed_state());
        if (!found) {
            return ReadFailure{"state " + as_json_string(spec.param) + " of command " + std::string(row.name) +
                               " is not registered"};
        }
        input.states.push_back(std::move(found));
    }
    return std::nullopt;
}

void answer(desktop::Resolver& resolver, CommandOutcome outcome) {
    switch (outcome.kind) {
        case CommandOutcome::Kind::Reply: resolver.resolve(std::move(outcome.json)); break;
        case CommandOutcome::Kind::Rejection: resolver.reject(std::move(outcome.json)); break;
        case CommandOutcome::Kind::NoAnswer: break;
    }
}

void run_row(const CommandRow& row, const desktop::CommandCall& call, HostPlatform& platform) {
    CallInput input{{}, {}, platform};
    if (auto failure = read_call(row, call, platform, input)) {
        call.resolver->reject(as_json_string(failure->text));
        return;
    }
    try {
        answer(*call.resolver, row.body(input));
    } catch (const std::exception& error) {
        // A body that throws must not leave the page's call pending forever.
        call.resolver->reject(as_json_string("command " + std::string(row.name) + " failed: " + error.what()));
    } catch (...) {
        call.resolver->reject(as_json_string("command " + std::string(row.name) + " failed"));
    }
}

}  // namespace

bool dispatch_command(desktop::CommandCall call, HostPlatform& platform) {
    for (const CommandRow& row : command_table()) {
        if (row.name != call.name) continue;
        if (row.style == CallStyle::Sync) {
            run_row(row, call, platform);
        } else {
            spawn_task([&row, call = std::move(call), &platform] { run_row(row, call, platform); });
        }
        return true;
    }
    return false;
}

}  // namespace pv::app
