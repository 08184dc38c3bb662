#include "desktop/gtk/script_message_replies.h"

#include <vector>

#include "desktop/ipc_bridge.h"

namespace pv::desktop::gtk {
namespace {

// One answer on its way from any thread to the main loop.
struct PostedAnswer {
    std::weak_ptr<ScriptMessageReplies> replies;
    std::uint64_t id;
    std::string envelope;
};

}  // namespace

std::shared_ptr<ScriptMessageReplies> ScriptMessageReplies::create() {
    return std::shared_ptr<ScriptMessageReplies>(new ScriptMessageReplies());
}

ScriptMessageReplies::~ScriptMessageReplies() {
    // Normally every view was dropped before; a reply let go unanswered would
    // make WebKit answer it with a JavaScript value of its own while the
    // program ends.
    const std::string envelope =
        rejection_envelope(json_string("the program ended before the command answered"));
    for (auto& [id, waiting] : waiting_) {
        webkit_script_message_reply_return_error_message(waiting.reply, envelope.c_str());
        webkit_script_message_reply_unref(waiting.reply);
    }
}

std::shared_ptr<Resolver> ScriptMessageReplies::hold(WebKitScriptMessageReply* reply,
                                                     WebKitWebView* view) {
    const std::uint64_t id = ++last_id_;
    waiting_.emplace(id, Waiting{webkit_script_message_reply_ref(reply), view});
    // Replies always travel through the main loop, also from the main thread:
    // a synchronous command then answers after the message handler returned,
    // the same way an asynchronous one does.
    return std::make_shared<EnvelopeResolver>(
        [replies = weak_from_this(), id](std::string envelope) {
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_posted,
                            new PostedAnswer{replies, id, std::move(envelope)},
                            [](gpointer posted) { delete static_cast<PostedAnswer*>(posted); });
        });
}

gboolean ScriptMessageReplies::deliver_posted(gpointer data) {
    auto* posted = static_cast<PostedAnswer*>(data);
    if (auto replies = posted->replies.lock()) replies->answer(posted->id, posted->envelope);
    return G_SOURCE_REMOVE;
}

void ScriptMessageReplies::answer(std::uint64_t id, const std::string& envelope) {
    auto found = waiting_.find(id);
    // Already answered when its view went away.
    if (found == waiting_.end()) return;
    WebKitScriptMessageReply* reply = found->second.reply;
    waiting_.erase(found);
    webkit_script_message_reply_return_error_message(reply, envelope.c_str());
    webkit_script_message_reply_unref(reply);
}

void ScriptMessageReplies::drop_view(WebKitWebView* view) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, waiting] : waiting_) {
        if (waiting.view == view) ids.push_back(id);
    }
    const std::string envelope =
        rejection_envelope(json_string("the window closed before the command answered"));
    for (std::uint64_t id : ids) answer(id, envelope);
}

}  // namespace pv::desktop::gtk
