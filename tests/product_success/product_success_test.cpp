#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "loopback_https_server.h"
#include "updates/product_success_http.h"
#include "updates/record_product_success_event.h"

namespace pv::updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* kToken = "0b6f0d4e-8c1a-4c57-9d43-5b1c9a7e2f10";
const char* kPath = "/v1/events/product-success";

std::string header(const json& request, const std::string& name) {
    const auto& raw = request["headers"];
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        if (raw[i].get<std::string>() == name) return raw[i + 1];
    }
    return "<absent>";
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::read_file(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

class ProductSuccess : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new test::LoopbackHttpsServer(); }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override {
        server_->point_clients_here();
        server_->clear_requests();
        answer(204);
    }
    static void answer(int status, int delay_ms = 0, bool silent = false,
                       const char* path = kPath) {
        json route = {{"status", status}, {"delayMs", delay_ms}, {"silent", silent}};
        if (status == 302)
            route["headers"] = {{"Location", "https://accounts.palvatrenook.invalid/moved"}};
        server_->set_routes({{path, route}, {"/moved", {{"status", 204}}}});
    }
    static ProductSuccessHttpClient client(bool production = true) {
        auto made =
            ProductSuccessHttpClient::new_client(production ? product_success_production_endpoint()
                                                            : product_success_staging_endpoint());
        EXPECT_TRUE(made);
        return *made;
    }
    static ProductSuccessHttpRequest request(const std::string& event = "consumer_pdf_created") {
        return *ProductSuccessHttpRequest::new_request(event, kToken, "0.2.0-beta.1", "macos");
    }
    // Waits until the server has logged `count` requests (or a while passed).
    static std::vector<json> requests_after_wait(size_t count, int wait_ms = 5000) {
        const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
        auto seen = server_->requests();
        while (seen.size() < count && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = server_->requests();
        }
        return seen;
    }
    std::shared_ptr<ProductSuccessAppState> state_with(std::optional<AccountCredential> credential,
                                                       bool with_client = true) {
        ProductSuccessRuntimeState runtime;
        runtime.app_data_dir = "/nonexistent";
        if (with_client) runtime.client = client();
        runtime.account_store.service = kAccountProductionService;
        runtime.lookup_credential = [credential](const AccountCredentialStoreSettings&) {
            return credential;
        };
        return std::make_shared<ProductSuccessAppState>(std::move(runtime));
    }

    static test::LoopbackHttpsServer* server_;
};
test::LoopbackHttpsServer* ProductSuccess::server_ = nullptr;

TEST_F(ProductSuccess, OnlyTheTwoEndpointsMakeAClient) {
    const std::string prod = product_success_production_endpoint();
    const std::string host = prod.substr(8, prod.find('/', 8) - 8);
    EXPECT_TRUE(ProductSuccessHttpClient::new_client(prod));
    EXPECT_TRUE(ProductSuccessHttpClient::new_client(product_success_staging_endpoint()));
    std::string upper_host = host;
    for (auto& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& bad :
         {prod + "/", "HTTPS://" + host + "/v1/events/product-success",
          "https://" + upper_host + "/v1/events/product-success",
          "https://" + host + ":443/v1/events/product-success",
          "https://user@" + host + "/v1/events/product-success",
          "https://user:pw@" + host + "/v1/events/product-success", prod + "?", prod + "?a=b",
          prod + "#", "http://" + host + "/v1/events/product-success",
          "https://" + host + "/V1/events/product-success", std::string(),
          "https://" + host + "/staging/v1/events/product-success"}) {
        auto made = ProductSuccessHttpClient::new_client(bad);
        ASSERT_FALSE(made) << bad;
        EXPECT_EQ(made.error(), ProductSuccessHttpError::InvalidEndpoint) << bad;
    }
}

TEST_F(ProductSuccess, RequestsAreValidatedStrictly) {
    struct Case {
        std::string event, token, version, platform;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"consumer_pdf_created", kToken, "0.2.0-beta.1", "macos", true},
        {"evidence_pack_created", kToken, "0.2.0-beta.1", "windows", true},
        {"Consumer_pdf_created", kToken, "0.2.0-beta.1", "macos", false},
        {"", kToken, "0.2.0-beta.1", "macos", false},
        {"consumer_pdf_created", "0B6F0D4E-8C1A-4C57-9D43-5B1C9A7E2F10", "0.2.0-beta.1", "macos",
         false},
        {"consumer_pdf_created", std::string("{") + kToken + "}", "0.2.0-beta.1", "macos", false},
        {"consumer_pdf_created", std::string("urn:uuid:") + kToken, "0.2.0-beta.1", "macos", false},
        {"consumer_pdf_created", "0b6f0d4e8c1a4c579d435b1c9a7e2f10", "0.2.0-beta.1", "macos",
         false},
        {"consumer_pdf_created", kToken, "", "macos", false},
        {"consumer_pdf_created", kToken, std::string(80, '1'), "macos", true},
        {"consumer_pdf_created", kToken, std::string(81, '1'), "macos", false},
        {"consumer_pdf_created", kToken, "0.2.0 beta", "macos", false},
        {"consumer_pdf_created", kToken, "1+a_b-c.d", "macos", true},
        {"consumer_pdf_created", kToken, "0.2.0-beta.1", "linux", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(ProductSuccessHttpRequest::new_request(c.event, c.token,
                                                                           c.version, c.platform)),
                  c.valid)
            << c.event << " " << c.token << " " << c.version << " " << c.platform;
    }
}

TEST_F(ProductSuccess, SendPostsTheExactBodyAndHeaders) {
    EXPECT_TRUE(ProductSuccessHttpClient::send(client(), request(), "cred-123"));
    auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], kPath);
    EXPECT_EQ(seen[0]["body"], std::string(R"({"event_type":"consumer_pdf_created","token_id":")") +
                                   kToken +
                                   R"(","app_version":"0.2.0-beta.1","platform":"macos"})");
    EXPECT_EQ(header(seen[0], "Authorization"), "Bearer cred-123");
    EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(header(seen[0], "Accept"), "application/json");

    server_->clear_requests();
    answer(204, 0, false, "/staging/v1/events/product-success");
    EXPECT_TRUE(
        ProductSuccessHttpClient::send(client(false), request("evidence_pack_created"), "c"));
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(ProductSuccess, OnlyStatus204CountsAndNothingIsFollowedOrRetried) {
    for (int status : {200, 201, 302, 500}) {
        server_->clear_requests();
        answer(status);
        auto sent = ProductSuccessHttpClient::send(client(), request(), "cred");
        ASSERT_FALSE(sent) << status;
        EXPECT_EQ(sent.error(), ProductSuccessHttpError::UnexpectedStatus) << status;
        EXPECT_EQ(server_->requests().size(), 1u) << status;
    }
}

TEST_F(ProductSuccess, ACredentialThatCannotStandInAHeaderSendsNothing) {
    for (const std::string& credential :
         {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a b"),
          std::string("a\tb"), std::string("caf\xC3\xA9"), std::string("a\x7f"), std::string()}) {
        auto sent = ProductSuccessHttpClient::send(client(), request(), credential);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), ProductSuccessHttpError::Transport);
    }
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ProductSuccess, AnUntrustedServerCertificateIsATransportFailure) {
    ::unsetenv("PV_TEST_HTTPS_CA_FILE");
    auto sent = ProductSuccessHttpClient::send(client(), request(), "cred");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), ProductSuccessHttpError::Transport);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ProductSuccess, ASilentServerEndsTheSendAfterTheRequestTimeout) {
    answer(204, 0, true);
    const auto start = Clock::now();
    auto sent = ProductSuccessHttpClient::send(client(), request(), "cred");
    const auto took = Clock::now() - start;
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), ProductSuccessHttpError::Transport);
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(ProductSuccess, TheCommandAnswersAtOnceAndPostsOnce) {
    // The server holds its answer for 3 s; the command must be done long before.
    answer(204, 3000);
    auto state = state_with(AccountCredential{kToken, "cred-xyz"});
    const auto start = Clock::now();
    const CommandOutcome outcome = record_product_success_event("consumer_pdf_created", *state);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Reply);
    EXPECT_EQ(outcome.json, "null");
    // While the server holds its answer, the sender thread runs under its
    // cut name.
    auto seen = requests_after_wait(1);
    ASSERT_EQ(seen.size(), 1u);
    const auto names = thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "palvatrenook-pr"), names.end());
    EXPECT_EQ(header(seen[0], "Authorization"), "Bearer cred-xyz");
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(ProductSuccess, TheCommandSendsNothingWhenItShouldNot) {
    struct Case {
        const char* name;
        std::string event;
        std::shared_ptr<ProductSuccessAppState> state;
    };
    auto poisoned = state_with(AccountCredential{kToken, "c"});
    poisoned->poison_for_test();
    const std::vector<Case> cases = {
        {"capital C", "Consumer_pdf_created", state_with(AccountCredential{kToken, "c"})},
        {"empty event", "", state_with(AccountCredential{kToken, "c"})},
        {"no credential", "consumer_pdf_created", state_with(std::nullopt)},
        {"upper-case token", "consumer_pdf_created",
         state_with(AccountCredential{"0B6F0D4E-8C1A-4C57-9D43-5B1C9A7E2F10", "c"})},
        {"token without hyphens", "consumer_pdf_created",
         state_with(AccountCredential{"0b6f0d4e8c1a4c579d435b1c9a7e2f10", "c"})},
        {"no client", "consumer_pdf_created", state_with(AccountCredential{kToken, "c"}, false)},
        {"unusable lock", "consumer_pdf_created", poisoned},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_product_success_event(c.event, *c.state).json, "null") << c.name;
    }
    // A lock held by another thread: the event is dropped, not awaited.
    auto busy = state_with(AccountCredential{kToken, "c"});
    std::mutex step;
    std::unique_lock hold_step(step);
    std::thread holder([&] {
        std::lock_guard held(busy->mutex_for_test());
        std::lock_guard wait_for_test(step);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(record_product_success_event("consumer_pdf_created", *busy).json, "null");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    hold_step.unlock();
    holder.join();
    EXPECT_TRUE(requests_after_wait(1, 1000).empty());
}

TEST_F(ProductSuccess, StartupStateGetsTheEnvironmentsClient) {
    auto production = make_product_success_app_state(true, "/data");
    auto staging = make_product_success_app_state(false, "/data/staging-demo");
    production->try_with([](ProductSuccessRuntimeState& s) {
        ASSERT_TRUE(s.client);
        EXPECT_EQ(s.client->endpoint(), product_success_production_endpoint());
        EXPECT_EQ(s.account_store.service, kAccountProductionService);
    });
    staging->try_with([](ProductSuccessRuntimeState& s) {
        ASSERT_TRUE(s.client);
        EXPECT_EQ(s.client->endpoint(), product_success_staging_endpoint());
        EXPECT_EQ(s.app_data_dir, "/data/staging-demo");
    });
}

}  // namespace
}  // namespace pv::updates
