// The single handler of every named command call from the page.
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/strict_json.h"
#include "main/async_runtime.h"
#include "main/command_table.h"
#include "main/host.h"

namespace pv::app {
namespace {

using nlohmann::json;
namespace sj = strict_json;

std::string as_json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct ReadFailure {
    std::string text;
};

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " is missing the argument " + as_json_string(key);
}

std::string wrong_type_text(std::string_view command, std::string_view key,
                            std::string_view problem) {
    return "invalid argument " + as_json_string(key) + " for command " + std::string(command) +
           ": " + std::string(problem);
}

std::string json_kind(const sj::Value& value) {
    switch (value.kind()) {
        case sj::Value::Kind::Null:
            return "null";
        case sj::Value::Kind::Boolean:
            return "a boolean";
        case sj::Value::Kind::String:
            return "a string";
        case sj::Value::Kind::Array:
            return "an array";
        case sj::Value::Kind::Object:
            return "an object";
        default:
            return "a number";
    }
}

// The arguments text is read once, by the strict reader, and each argument is
// then read from that tree. A key given twice in any object fails the whole
// call: the page cannot send one, and a value read as the last of two would
// hide what the caller meant. One level of nesting more than the reader's
// default is allowed for the arguments object itself, so that a request
// record may nest as deep as any one value the reader accepts.
Result<sj::Value, std::string> parse_arguments(const std::string& text) {
    sj::ReadLimits limits;
    limits.max_depth = sj::ReadLimits{}.max_depth + 1;
    limits.allow_trailing_whitespace = true;
    limits.refuse_duplicate_keys = true;
    return sj::parse(text, limits);
}

// Reads the arguments in table order, then the managed states in table
// order; the first failure is the only one reported.
std::optional<ReadFailure> read_call(const CommandRow& row, const desktop::CommandCall& call,
                                     HostPlatform& platform, CallInput& input) {
    sj::Value arguments = sj::Value::object();
    if (!row.args.empty()) {
        const std::string not_object = "command " + std::string(row.name) +
                                       " expected a JSON object holding the argument " +
                                       as_json_string(row.args.front().key);
        if (call.raw_payload) return ReadFailure{not_object};
        auto parsed = parse_arguments(call.args_json);
        if (!parsed)
            return ReadFailure{wrong_type_text(row.name, row.args.front().key, parsed.error())};
        if (!parsed->is_object()) return ReadFailure{not_object};
        arguments = std::move(parsed).value();
    }
    for (const ArgSpec& spec : row.args) {
        ArgValue value;
        const sj::Value* found = arguments.find(spec.key);
        switch (spec.type) {
            case ArgType::Text:
                if (!found) return ReadFailure{missing_key_text(row.name, spec.key)};
                if (!found->is_string()) {
                    return ReadFailure{wrong_type_text(
                        row.name, spec.key, "expected a string, found " + json_kind(*found))};
                }
                value.text = found->as_string();
                break;
            case ArgType::OptionalText:
                if (found && !found->is_null()) {
                    if (!found->is_string()) {
                        return ReadFailure{wrong_type_text(
                            row.name, spec.key,
                            "expected a string or null, found " + json_kind(*found))};
                    }
                    value.option = found->as_string();
                }
                break;
            case ArgType::Boolean:
                if (!found) return ReadFailure{missing_key_text(row.name, spec.key)};
                if (!found->is_boolean()) {
                    return ReadFailure{wrong_type_text(
                        row.name, spec.key, "expected a boolean, found " + json_kind(*found))};
                }
                value.boolean = found->as_boolean();
                break;
            case ArgType::ExtractionRequest: {
                if (!found) return ReadFailure{missing_key_text(row.name, spec.key)};
                auto request = read_extraction_request(*found);
                if (!request)
                    return ReadFailure{wrong_type_text(row.name, spec.key, request.error())};
                value.request = std::move(request).value();
                break;
            }
        }
        input.args.push_back(std::move(value));
    }
    for (const StateSpec& spec : row.states) {
        auto found = spec.lookup(platform.managed_state());
        if (!found) {
            return ReadFailure{"state " + as_json_string(spec.param) + " of command " +
                               std::string(row.name) + " is not registered"};
        }
        input.states.push_back(std::move(found));
    }
    return std::nullopt;
}

void answer(desktop::Resolver& resolver, CommandOutcome outcome) {
    switch (outcome.kind) {
        case CommandOutcome::Kind::Reply:
            resolver.resolve(std::move(outcome.json));
            break;
        case CommandOutcome::Kind::Rejection:
            resolver.reject(std::move(outcome.json));
            break;
        case CommandOutcome::Kind::NoAnswer:
            break;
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
        call.resolver->reject(
            as_json_string("command " + std::string(row.name) + " failed: " + error.what()));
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
