// The page's calls that still wait for their answer. Each call's
// WebKitScriptMessageReply stays here, on the main thread, under a number; the
// resolver the host gets carries only that number, so any thread may answer:
// the envelope text is posted to the main loop, which sends it and lets go of
// the reply. A call whose view goes away is answered then, and a later answer
// to it finds nothing to send to.
//
// The answer travels as the reply's error message, never as a JavaScript
// value. WebKit serialises a reply value inside the JavaScript context it
// shares for all messages, which it throws away after some idle seconds and
// makes anew; a value made in the context a message arrived in, and sent after
// such a pause, is read under a virtual machine that does not own it, which
// corrupts that machine's string table and brings the program down. A text
// needs no context, so nothing here holds or makes a JavaScript value.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "desktop/command_call.h"

namespace pv::desktop::gtk {

class ScriptMessageReplies final : public std::enable_shared_from_this<ScriptMessageReplies> {
  public:
    static std::shared_ptr<ScriptMessageReplies> create();
    ~ScriptMessageReplies();
    ScriptMessageReplies(const ScriptMessageReplies&) = delete;
    ScriptMessageReplies& operator=(const ScriptMessageReplies&) = delete;

    // Main thread, inside the message handler: keeps a reference of its own
    // on `reply` until the call is answered.
    std::shared_ptr<Resolver> hold(WebKitScriptMessageReply* reply, WebKitWebView* view);

    // Main thread: answers every call of `view` still waiting with a
    // rejection, before the view goes.
    void drop_view(WebKitWebView* view);

  private:
    struct Waiting {
        WebKitScriptMessageReply* reply;
        WebKitWebView* view;
    };

    ScriptMessageReplies() = default;
    static gboolean deliver_posted(gpointer posted);
    void answer(std::uint64_t id, const std::string& envelope);

    std::unordered_map<std::uint64_t, Waiting> waiting_;
    std::uint64_t last_id_ = 0;
};

}  // namespace pv::desktop::gtk
