// One named command call from the page, as the IPC bridge hands it to the
// host: the command name, the arguments as the JSON text the page sent, the
// label of the calling window, and the resolver that answers it.
#pragma once

#include <memory>
#include <string>

namespace pv::desktop {

// Answers one call exactly once, with a reply or a rejection value, each a
// complete JSON text. Any thread may answer; the platform layer brings the
// answer back to the page on its own thread. Answers after the first are
// ignored.
class Resolver {
  public:
    virtual ~Resolver() = default;
    virtual void resolve(std::string reply_json) = 0;
    virtual void reject(std::string rejection_json) = 0;
};

struct CommandCall {
    std::string name;
    // The arguments object as JSON text. When the page sent something other
    // than a JSON object (a raw byte payload), raw_payload is set and the
    // text is not used.
    std::string args_json = "{}";
    bool raw_payload = false;
    std::string window_label = "main";
    std::shared_ptr<Resolver> resolver;
};

}  // namespace pv::desktop
