// The page's side of the command bridge, platform-independent: the message
// the page posts ({command, args}), the envelope of every answer
// ({"reply": v} or {"rejection": v}), and the routing of a call to a facility
// command (behind the grants) or to the program's own dispatcher.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "desktop/command_call.h"
#include "desktop/grant_checker.h"

namespace pv::desktop {

struct IpcMessage {
    std::string command;
    std::string args_json = "{}";
    bool raw_payload = false;
};

// Reads the posted message's JSON text. `command` must be a non-empty text;
// `args`, when present and not null, is kept as JSON text if it is an object
// and marks a raw payload otherwise. A text larger or more deeply nested
// than any call is refused before it is parsed.
Result<IpcMessage, std::string> parse_ipc_message(std::string_view json_text);

std::string reply_envelope(std::string_view value_json);
std::string rejection_envelope(std::string_view value_json);

// A JSON string value; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// Answers a call once through `deliver`, which receives the envelope text,
// always UTF-8 without a NUL byte. A resolver dropped without an answer
// rejects the call, so the page's promise never waits forever.
class EnvelopeResolver final : public Resolver {
  public:
    explicit EnvelopeResolver(std::function<void(std::string envelope)> deliver);
    ~EnvelopeResolver() override;
    void resolve(std::string reply_json) override;
    void reject(std::string rejection_json) override;

  private:
    void answer(std::string envelope);
    std::atomic<bool> answered_{false};
    std::function<void(std::string)> deliver_;
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    bool directory = false;
    bool multiple = false;
    std::vector<DialogFilter> filters;
};

enum class BaseDirectory { Document, Download, Home };

// The platform's facilities behind the four facility commands the page uses.
class Facilities {
  public:
    virtual ~Facilities() = default;
    // Answers a path text, a list of path texts (multiple) or null.
    virtual void open_dialog(const DialogOptions& options, std::shared_ptr<Resolver> resolver) = 0;
    virtual Result<std::string, std::string> resolve_directory(BaseDirectory directory) = 0;
    // Answers null once the file manager was asked.
    virtual void reveal_items(std::vector<std::string> paths,
                              std::shared_ptr<Resolver> resolver) = 0;
};

using ProgramDispatcher = std::function<bool(CommandCall)>;

struct CallOrigin {
    std::string webview_label = "main";
    // The view shows a page of the embedded files.
    bool local = false;
};

// Routes one call and makes sure it is answered exactly once: facility
// commands ("<facility>:<command>") through the grants to `facilities`,
// every other name to `program`; a name the program declines is rejected as
// not found, and a body that throws is rejected instead of left pending.
void route_call(CommandCall call, const CallOrigin& origin, const GrantChecker& grants,
                Facilities& facilities, const ProgramDispatcher& program);

}  // namespace pv::desktop
