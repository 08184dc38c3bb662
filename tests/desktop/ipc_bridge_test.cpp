// The command bridge's message reading, envelopes and routing, with a
// recording resolver and facilities that answer from memory.
#include "desktop/ipc_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace {

using namespace pv::desktop;
using nlohmann::json;

struct Answers {
    std::vector<std::string> envelopes;
};

std::shared_ptr<Resolver> recording(Answers& answers) {
    return std::make_shared<EnvelopeResolver>(
        [&answers](std::string envelope) { answers.envelopes.push_back(std::move(envelope)); });
}

class MemoryFacilities final : public Facilities {
  public:
    std::optional<DialogOptions> last_dialog;
    std::vector<std::string> revealed;
    void open_dialog(const DialogOptions& options, std::shared_ptr<Resolver> resolver) override {
        last_dialog = options;
        resolver->resolve("null");
    }
    pv::Result<std::string, std::string> resolve_directory(BaseDirectory directory) override {
        return std::string(directory == BaseDirectory::Home ? "/home/u" : "/home/u/Documents");
    }
    void reveal_items(std::vector<std::string> paths, std::shared_ptr<Resolver> resolver) override {
        revealed = std::move(paths);
        resolver->resolve("null");
    }
};

GrantChecker test_grants() {
    return GrantChecker::from_permission_sets(json::parse(R"([
        {"windows": ["main"], "commands": ["path:join", "path:resolve_directory",
                                           "opener:reveal_item_in_dir", "window:title"]},
        {"windows": ["*"], "commands": ["dialog:open"]}])"))
        .value();
}

json answer_of(const Answers& answers) {
    EXPECT_EQ(answers.envelopes.size(), 1u);
    if (answers.envelopes.empty()) return nullptr;
    return json::parse(answers.envelopes.front());
}

struct Route {
    std::string command;
    std::string args = "{}";
    std::string window = "main";
    bool local = true;
};

json route(const Route& r, MemoryFacilities& facilities, const ProgramDispatcher& program) {
    Answers answers;
    {
        CommandCall call;
        call.name = r.command;
        call.args_json = r.args;
        call.window_label = r.window;
        call.resolver = recording(answers);
        CallOrigin origin{r.window, r.local};
        route_call(std::move(call), origin, test_grants(), facilities, program);
    }
    return answer_of(answers);
}

TEST(IpcMessage, ReadsCommandAndArguments) {
    auto m = parse_ipc_message(R"({"command":"get_service_environment","args":{"a":1}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->command, "get_service_environment");
    EXPECT_EQ(json::parse(m->args_json), json({{"a", 1}}));
    EXPECT_FALSE(m->raw_payload);

    auto no_args = parse_ipc_message(R"({"command":"x"})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args_json, "{}");
    auto null_args = parse_ipc_message(R"({"command":"x","args":null})");
    ASSERT_TRUE(null_args);
    EXPECT_EQ(null_args->args_json, "{}");
    auto raw = parse_ipc_message(R"({"command":"x","args":[1,2]})");
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->raw_payload);

    for (const char* bad : {"", "[]", "\"x\"", R"({"args":{}})", R"({"command":""})",
                            R"({"command":5})", R"({"command":"a\u0000b"})"}) {
        EXPECT_FALSE(parse_ipc_message(bad)) << bad;
    }
}

// Bounded before a tree is built: arguments may nest as deep as the
// dispatcher reads them (128 levels, the message's own one more), and a
// message may be a few megabytes.
TEST(IpcMessage, RefusesMessagesDeeperOrLargerThanAnyCall) {
    auto with_args = [](const std::string& args) {
        return R"({"command":"run_consumer_extraction","args":)" + args + "}";
    };
    auto nested = [](std::size_t depth) {
        std::string out;
        for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
        out += "1";
        for (std::size_t i = 0; i < depth; ++i) out += "}";
        return out;
    };
    EXPECT_TRUE(parse_ipc_message(with_args(nested(128))));
    EXPECT_TRUE(parse_ipc_message(with_args(R"({"a":")" + std::string(100'000, '[') + R"("})")));
    EXPECT_TRUE(parse_ipc_message(with_args(R"({"a":")" + std::string(4'000'000, 'x') + R"("})")));
    for (const std::string& bad : {with_args(nested(129)), with_args(std::string(200'000, '[')),
                                   with_args(R"({"a":")" + std::string(4u << 20, 'x') + R"("})")}) {
        auto refused = parse_ipc_message(bad);
        EXPECT_FALSE(refused) << bad.substr(0, 80);
    }
}

TEST(IpcRouting, ProgramCommandsGoToTheDispatcher) {
    MemoryFacilities facilities;
    std::string seen_args;
    ProgramDispatcher program = [&](CommandCall call) {
        if (call.name != "get_service_environment") return false;
        seen_args = call.args_json;
        call.resolver->resolve(R"({"environment":"production"})");
        return true;
    };
    EXPECT_EQ(route({"get_service_environment", R"({"x":1})"}, facilities, program),
              json::parse(R"({"reply":{"environment":"production"}})"));
    EXPECT_EQ(seen_args, R"({"x":1})");
    EXPECT_EQ(route({"no_such_command"}, facilities, program),
              json({{"rejection", "command no_such_command not found"}}));
}

TEST(IpcRouting, EveryCallIsAnsweredExactlyOnce) {
    MemoryFacilities facilities;
    ProgramDispatcher twice = [](CommandCall call) {
        call.resolver->resolve("1");
        call.resolver->reject("2");
        call.resolver->resolve("3");
        return true;
    };
    EXPECT_EQ(route({"a"}, facilities, twice), json({{"reply", 1}}));

    ProgramDispatcher throws = [](CommandCall) -> bool { throw std::runtime_error("boom"); };
    EXPECT_EQ(route({"b"}, facilities, throws), json({{"rejection", "command b failed: boom"}}));

    // Taken but dropped without an answer: the page still hears back.
    ProgramDispatcher drops = [](CommandCall) { return true; };
    json dropped = route({"c"}, facilities, drops);
    EXPECT_TRUE(dropped.contains("rejection"));

    // Answered later from another thread.
    Answers answers;
    std::thread worker;
    {
        CommandCall call;
        call.name = "slow";
        call.resolver = recording(answers);
        ProgramDispatcher later = [&](CommandCall c) {
            worker = std::thread([r = c.resolver] { r->resolve("\"done\""); });
            return true;
        };
        route_call(std::move(call), CallOrigin{"main", true}, test_grants(), facilities, later);
    }
    worker.join();
    EXPECT_EQ(answer_of(answers), json({{"reply", "done"}}));
}

TEST(IpcRouting, NothingRunsForAPageOffTheAppOrigin) {
    MemoryFacilities facilities;
    bool called = false;
    ProgramDispatcher program = [&](CommandCall call) {
        called = true;
        call.resolver->resolve("null");
        return true;
    };
    Route remote{"get_service_environment"};
    remote.local = false;
    EXPECT_TRUE(route(remote, facilities, program).contains("rejection"));
    Route remote_join{"path:join", R"({"paths":["/a","b"]})"};
    remote_join.local = false;
    EXPECT_TRUE(route(remote_join, facilities, program).contains("rejection"));
    EXPECT_FALSE(called);
}

TEST(IpcRouting, FacilityCommandsBehindTheGrants) {
    MemoryFacilities facilities;
    ProgramDispatcher none = [](CommandCall) { return false; };
    EXPECT_EQ(route({"path:join", R"({"paths":["/home/u","Library","Application Support"]})"},
                    facilities, none),
              json({{"reply", "/home/u/Library/Application Support"}}));
    EXPECT_EQ(route({"path:join", R"({"paths":["/a","b"]})", "other"}, facilities, none),
              json({{"rejection", "command path:join is not allowed"}}));
    EXPECT_EQ(route({"path:resolve_directory", R"({"directory":"home"})"}, facilities, none),
              json({{"reply", "/home/u"}}));
    EXPECT_TRUE(route({"path:resolve_directory", R"({"directory":"desktop"})"}, facilities, none)
                    .contains("rejection"));
    EXPECT_TRUE(
        route({"dialog:message", R"({"message":"hi"})"}, facilities, none).contains("rejection"));
    EXPECT_TRUE(route({"shell:execute", R"({"program":"python-fallback"})"}, facilities, none)
                    .contains("rejection"));
    // Granted by the default set, implemented by nobody.
    EXPECT_EQ(route({"window:title"}, facilities, none),
              json({{"rejection", "command window:title is not available"}}));
}

TEST(IpcRouting, DialogOptionsAndRevealArguments) {
    MemoryFacilities facilities;
    ProgramDispatcher none = [](CommandCall) { return false; };
    EXPECT_EQ(route({"dialog:open",
                     R"({"options":{"title":"Pick","directory":false,"multiple":true,
                        "filters":[{"name":"SMS backup","extensions":["xml"]}]}})",
                     "any-label"},
                    facilities, none),
              json({{"reply", nullptr}}));
    ASSERT_TRUE(facilities.last_dialog);
    EXPECT_EQ(facilities.last_dialog->title, "Pick");
    EXPECT_TRUE(facilities.last_dialog->multiple);
    ASSERT_EQ(facilities.last_dialog->filters.size(), 1u);
    EXPECT_EQ(facilities.last_dialog->filters[0].extensions, std::vector<std::string>{"xml"});

    for (const char* bad : {R"({"options":{"directory":"yes"}})", R"({"options":[]})",
                            R"({"options":{"filters":[{"name":"x"}]}})"}) {
        EXPECT_TRUE(route({"dialog:open", bad}, facilities, none).contains("rejection")) << bad;
    }

    EXPECT_EQ(route({"opener:reveal_item_in_dir", R"({"paths":["/tmp/a.pdf"]})"}, facilities, none),
              json({{"reply", nullptr}}));
    EXPECT_EQ(facilities.revealed, std::vector<std::string>{"/tmp/a.pdf"});
    for (const char* bad : {R"({"paths":[]})", R"({"paths":["relative.pdf"]})",
                            R"({"paths":["/a\u0000b"]})", R"({"paths":"/a"})", R"({})"}) {
        EXPECT_TRUE(
            route({"opener:reveal_item_in_dir", bad}, facilities, none).contains("rejection"))
            << bad;
    }
}

TEST(IpcEnvelope, ReplyAndRejectionTexts) {
    EXPECT_EQ(reply_envelope("null"), R"({"reply":null})");
    EXPECT_EQ(rejection_envelope(R"({"code":"x"})"), R"({"rejection":{"code":"x"}})");
    EXPECT_EQ(json_string("a\"b"), R"("a\"b")");
    EXPECT_EQ(json::parse(json_string("bad \xff byte")).get<std::string>(),
              "bad \xEF\xBF\xBD byte");
}

// The page gets the envelope as a C string of UTF-8: a reply it could not
// read whole becomes a rejection, never a shortened or empty text.
TEST(IpcEnvelope, AnAnswerThePageCannotReadWholeIsRefused) {
    const struct {
        std::string reply;
        bool sent_as_is;
    } cases[] = {
        {R"(["Zoë 😀"])", true},
        {std::string("[\"a\0b\"]", 7), false},
        {"[\"\xff\"]", false},
        {"[\"\xed\xa0\x80\"]", false},  // a surrogate
    };
    for (const auto& c : cases) {
        Answers answers;
        recording(answers)->resolve(c.reply);
        ASSERT_EQ(answers.envelopes.size(), 1u);
        if (c.sent_as_is) {
            EXPECT_EQ(answers.envelopes.front(), reply_envelope(c.reply));
        } else {
            EXPECT_EQ(json::parse(answers.envelopes.front()),
                      json({{"rejection", "the command's answer is not text the page can read"}}));
        }
    }
}

}  // namespace
