#include "desktop/ipc_bridge.h"

#include "common/json_nesting.h"
#include "common/unicode_text.h"
#include "desktop/message_bounds.h"
#include "desktop/paths.h"

namespace pv::desktop {
namespace {

using nlohmann::json;

void reject_text(Resolver& resolver, std::string_view text) {
    resolver.reject(json_string(text));
}

Result<DialogOptions, std::string> read_dialog_options(const json& args) {
    DialogOptions options;
    auto found = args.find("options");
    if (found == args.end() || found->is_null()) return options;
    if (!found->is_object()) return fail(std::string("dialog options must be an object"));
    const json& o = *found;
    auto text = [&](const char* key, std::optional<std::string>& out) -> bool {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_string() || has_nul(it->get_ref<const std::string&>())) return false;
        out = it->get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& out) -> bool {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
        return true;
    };
    if (!text("title", options.title) || !text("defaultPath", options.default_path) ||
        !flag("directory", options.directory) || !flag("multiple", options.multiple)) {
        return fail(std::string("invalid dialog options"));
    }
    auto filters = o.find("filters");
    if (filters != o.end() && !filters->is_null()) {
        if (!filters->is_array()) return fail(std::string("dialog filters must be a list"));
        for (const auto& f : *filters) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
                !f.contains("extensions") || !f["extensions"].is_array()) {
                return fail(std::string("invalid dialog filter"));
            }
            DialogFilter filter{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string() || has_nul(e.get_ref<const std::string&>())) {
                    return fail(std::string("invalid dialog filter extension"));
                }
                filter.extensions.push_back(e.get<std::string>());
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

Result<std::vector<std::string>, std::string> read_text_list(const json& args, const char* key) {
    auto found = args.find(key);
    if (found == args.end() || !found->is_array()) {
        return fail(std::string("missing list argument ") + key);
    }
    std::vector<std::string> out;
    for (const auto& item : *found) {
        if (!item.is_string()) return fail(std::string("argument ") + key + " must hold texts");
        if (has_nul(item.get_ref<const std::string&>())) {
            return fail(std::string("argument ") + key + " holds a NUL character");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

void run_facility(const CommandCall& call, Facilities& facilities) {
    Resolver& resolver = *call.resolver;
    json args = json::object();
    if (!call.raw_payload) {
        args = json::parse(call.args_json, nullptr, false);
    }
    if (call.raw_payload || !args.is_object()) {
        reject_text(resolver, "invalid arguments for " + call.name);
        return;
    }
    if (call.name == "dialog:open") {
        auto options = read_dialog_options(args);
        if (!options) return reject_text(resolver, options.error());
        facilities.open_dialog(*options, call.resolver);
    } else if (call.name == "path:resolve_directory") {
        auto which = args.find("directory");
        if (which == args.end() || !which->is_string()) {
            return reject_text(resolver, "missing argument directory");
        }
        const std::string& name = which->get_ref<const std::string&>();
        BaseDirectory directory;
        if (name == "document") {
            directory = BaseDirectory::Document;
        } else if (name == "download") {
            directory = BaseDirectory::Download;
        } else if (name == "home") {
            directory = BaseDirectory::Home;
        } else {
            return reject_text(resolver, "unknown base directory: " + name);
        }
        auto path = facilities.resolve_directory(directory);
        if (!path) return reject_text(resolver, path.error());
        resolver.resolve(json_string(*path));
    } else if (call.name == "path:join") {
        auto segments = read_text_list(args, "paths");
        if (!segments) return reject_text(resolver, segments.error());
        auto joined = join_path(*segments);
        if (!joined) return reject_text(resolver, "path segments hold a NUL character");
        resolver.resolve(json_string(*joined));
    } else if (call.name == "opener:reveal_item_in_dir") {
        auto paths = read_text_list(args, "paths");
        if (!paths) return reject_text(resolver, paths.error());
        if (paths->empty()) return reject_text(resolver, "no path to reveal");
        for (const auto& path : *paths) {
            if (path.empty() || path.front() != '/') {
                return reject_text(resolver, "path to reveal is not absolute: " + path);
            }
        }
        facilities.reveal_items(std::move(*paths), call.resolver);
    } else {
        // Granted by the platform's default set, but nothing here implements
        // it and the interface never calls it.
        reject_text(resolver, "command " + call.name + " is not available");
    }
}

}  // namespace

Result<IpcMessage, std::string> parse_ipc_message(std::string_view json_text) {
    // Bounded before a tree is built: the trees hold several times the
    // text's size, and writing the arguments out again below recurses once
    // per level.
    if (json_text.size() > kMaxMessageBytes ||
        !json_nesting::nests_within(json_text, kMaxMessageDepth)) {
        return fail(std::string(kMessageTooLarge));
    }
    json message = json::parse(json_text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return fail(std::string("the message is not a JSON object"));
    }
    auto command = message.find("command");
    if (command == message.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return fail(std::string("the message names no command"));
    }
    IpcMessage out;
    out.command = command->get<std::string>();
    if (has_nul(out.command)) return fail(std::string("the command name holds a NUL character"));
    auto args = message.find("args");
    if (args != message.end() && !args->is_null()) {
        if (args->is_object()) {
            out.args_json = args->dump();
        } else {
            out.raw_payload = true;
            out.args_json.clear();
        }
    }
    return out;
}

std::string reply_envelope(std::string_view value_json) {
    return "{\"reply\":" + std::string(value_json.empty() ? "null" : value_json) + "}";
}

std::string rejection_envelope(std::string_view value_json) {
    return "{\"rejection\":" + std::string(value_json.empty() ? "null" : value_json) + "}";
}

std::string json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

EnvelopeResolver::EnvelopeResolver(std::function<void(std::string)> deliver)
    : deliver_(std::move(deliver)) {}

EnvelopeResolver::~EnvelopeResolver() {
    answer(rejection_envelope(json_string("the command ended without an answer")));
}

void EnvelopeResolver::resolve(std::string reply_json) {
    answer(reply_envelope(reply_json));
}

void EnvelopeResolver::reject(std::string rejection_json) {
    answer(rejection_envelope(rejection_json));
}

void EnvelopeResolver::answer(std::string envelope) {
    if (answered_.exchange(true)) return;
    // The page receives the envelope as a C string of UTF-8: one that would
    // be cut short at a NUL, or read as no text at all, is refused instead.
    if (has_nul(envelope) || !unicode_text::is_valid_utf8(envelope)) {
        envelope =
            rejection_envelope(json_string("the command's answer is not text the page can read"));
    }
    if (deliver_) deliver_(std::move(envelope));
}

void route_call(CommandCall call, const CallOrigin& origin, const GrantChecker& grants,
                Facilities& facilities, const ProgramDispatcher& program) {
    std::shared_ptr<Resolver> resolver = call.resolver;
    if (!resolver) return;
    // Only the app's own page may call anything: a view that somehow shows
    // another origin gets no host access at all.
    if (!origin.local) {
        reject_text(*resolver, "command " + call.name + " is not allowed from this page");
        return;
    }
    const std::string name = call.name;
    try {
        if (name.find(':') != std::string::npos) {
            if (!grants.admits(name, call.window_label, origin.webview_label, origin.local)) {
                reject_text(*resolver, "command " + name + " is not allowed");
                return;
            }
            run_facility(call, facilities);
            return;
        }
        if (!program || !program(std::move(call))) {
            reject_text(*resolver, "command " + name + " not found");
        }
    } catch (const std::exception& error) {
        reject_text(*resolver, "command " + name + " failed: " + error.what());
    } catch (...) {
        reject_text(*resolver, "command " + name + " failed");
    }
}

}  // namespace pv::desktop
