#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "loopback_https_server.h"
#include "policy_fixtures.h"
#include "updates/security_policy_anchor.h"
#include "updates/security_policy_cache.h"
#include "updates/security_policy_observe.h"
#include "updates/security_policy_reconcile.h"

namespace pv::updates {
namespace {

namespace fs = std::filesystem;
namespace anchor = security_policy_anchor;
using test::policy_document;
using test::signed_policy_envelope;

class PolicyStores : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("pv-policy-stores-");
        cache_ = dir_ + "/" + kSecurityPolicyCacheFileName;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string code_of(const PolicyLoad& load) const {
        if (!load) return load.error();
        return load->has_value() ? "policy " + std::to_string((*load)->sequence) : "none";
    }
    std::string cache_code() const { return code_of(load_verified_cached_policy(cache_, pub())); }
    std::string anchor_code(const anchor::StoreRead& read) const {
        return code_of(anchor::load_from_read(read, pub()));
    }
    std::string pub() const { return key_.public_key_base64(); }

    test::SodiumMinisignKey key_;
    std::string dir_, cache_;
};

TEST_F(PolicyStores, CacheFileRules) {
    const std::string valid = signed_policy_envelope(key_, policy_document(4));
    EXPECT_EQ(cache_code(), "none");
    test::write_file(cache_, valid);
    EXPECT_EQ(cache_code(), "policy 4");

    test::write_file(dir_ + "/real.json", valid);
    fs::remove(cache_);
    fs::create_symlink(dir_ + "/real.json", cache_);
    EXPECT_EQ(cache_code(), "policy_cache_path_invalid") << "a link, even to a valid file";
    fs::remove(cache_);
    fs::create_directory(cache_);
    EXPECT_EQ(cache_code(), "policy_cache_path_invalid");
    fs::remove(cache_);
    ASSERT_EQ(::mkfifo(cache_.c_str(), 0600), 0);
    EXPECT_EQ(cache_code(), "policy_cache_path_invalid");
    fs::remove(cache_);

    // 12,288 bytes is read; one more is refused before any reading.
    std::string padded = valid + std::string(12288 - valid.size(), ' ');
    test::write_file(cache_, padded);
    EXPECT_EQ(cache_code(), "policy 4");
    test::write_file(cache_, padded + " ");
    EXPECT_EQ(cache_code(), "policy_cache_too_large");

    const std::string doc = policy_document(4);
    const std::string sig = test::base64(key_.sign(doc, "c", true));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "policy_cache_invalid"},
        {test::policy_envelope(doc, sig, "2"), "policy_cache_invalid"},
        {test::policy_envelope(doc, sig, "1", R"(,"extra":true)"), "policy_cache_invalid"},
        {test::policy_envelope(doc, sig, "1", R"(,"schema_version":1)"), "policy_cache_invalid"},
        {R"({"schema_version":1,"document_base64":"YQ","signature_base64":"x"})",
         "policy_cache_invalid"},
        {R"({"schema_version":1,"document_base64":"","signature_base64":"x"})",
         "policy_cache_invalid"},
        {test::policy_envelope(doc, ""), "policy_cache_invalid"},
        {"\xEF\xBB\xBF" + test::policy_envelope(doc, sig), "policy_cache_invalid"},
        {test::policy_envelope(doc, sig) + "\r\n\t ", "policy 4"},
        // The cache leaves the document bound to the verification.
        {test::policy_envelope(std::string(5000, ' '), sig), "policy_document_size_invalid"},
        {test::policy_envelope(doc + " ", sig), "policy_signature_invalid"},
    };
    for (const auto& [bytes, code] : cases) {
        test::write_file(cache_, bytes);
        EXPECT_EQ(cache_code(), code) << bytes.substr(0, 80);
    }
    EXPECT_EQ(code_of(load_verified_cached_policy(cache_ + "/below-a-file", pub())),
              "policy_cache_stat_failed");
}

TEST_F(PolicyStores, AnchorDataRules) {
    using Read = anchor::StoreRead;
    const std::string doc = policy_document(4);
    const std::string sig = test::base64(key_.sign(doc, "c", true));
    EXPECT_EQ(anchor_code(Read(fail(std::string("locked")))), "policy_anchor_keychain_read_failed");
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>())), "none");
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>(""))), "policy_anchor_size_invalid");
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>(std::string(12289, ' ')))),
              "policy_anchor_size_invalid");
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>(test::policy_envelope(doc, sig)))),
              "policy 4");
    EXPECT_EQ(anchor_code(Read(
                  std::optional<std::string>(test::policy_envelope(std::string(5000, ' '), sig)))),
              "policy_anchor_invalid");
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>(test::policy_envelope(doc, sig, "2")))),
              "policy_anchor_invalid");
    EXPECT_EQ(anchor_code(Read(
                  std::optional<std::string>(test::policy_envelope(doc, sig, "1", R"(,"x":1)")))),
              "policy_anchor_invalid");
    test::SodiumMinisignKey other;
    EXPECT_EQ(anchor_code(Read(std::optional<std::string>(signed_policy_envelope(other, doc)))),
              "policy_signature_invalid");
}

TEST_F(PolicyStores, ReconcileTable) {
    using Read = anchor::StoreRead;
    auto anchored = [&](unsigned long long seq, const std::string& message = "Update") {
        return anchor::load_from_read(Read(std::optional<std::string>(signed_policy_envelope(
                                          key_, policy_document(seq, message)))),
                                      pub());
    };
    const PolicyLoad no_anchor = std::optional<VerifiedSecurityUpdatePolicy>();
    const PolicyLoad failed_anchor = anchor::load_from_read(Read(fail(std::string("x"))), pub());

    enum class Cache { Absent, Invalid, LinkToValid, Seq3, Seq5, Seq5Other };
    auto prepare_cache = [&](Cache kind) {
        fs::remove_all(cache_);
        switch (kind) {
            case Cache::Absent:
                break;
            case Cache::Invalid:
                test::write_file(cache_, "{}");
                break;
            case Cache::LinkToValid:
                test::write_file(dir_ + "/real.json",
                                 signed_policy_envelope(key_, policy_document(5)));
                fs::create_symlink(dir_ + "/real.json", cache_);
                break;
            case Cache::Seq3:
                test::write_file(cache_, signed_policy_envelope(key_, policy_document(3)));
                break;
            case Cache::Seq5:
                test::write_file(cache_, signed_policy_envelope(key_, policy_document(5)));
                break;
            case Cache::Seq5Other:
                test::write_file(cache_, signed_policy_envelope(key_, policy_document(5, "Other")));
                break;
        }
    };
    struct Case {
        const char* name;
        PolicyLoad anchor;
        Cache cache;
        const char* running;
        std::string line;  // after the common prefix
    };
    const std::string ok = "Palvatrenook update-policy observation (not enforced): ";
    const std::string unavailable =
        "Palvatrenook update-policy observation unavailable (not enforced): ";
    const std::vector<Case> cases = {
        {"anchor fails", failed_anchor, Cache::Seq5, "1.0.6",
         unavailable + "policy_anchor_keychain_read_failed"},
        {"neither", no_anchor, Cache::Absent, "1.0.6",
         ok + "state=NoVerifiedPolicy, decision=Some(OfflineAllowed)"},
        {"neither, bad running version", no_anchor, Cache::Absent, "1.0.6-beta.1",
         unavailable + "policy_version_invalid"},
        {"cache invalid only", no_anchor, Cache::Invalid, "1.0.6",
         unavailable + "policy_cache_invalid"},
        {"cache only", no_anchor, Cache::Seq5, "not a version",
         ok + "state=FileOnlyRequiresKeychain, decision=None"},
        {"anchor only", anchored(5), Cache::Absent, "1.0.6",
         ok + "state=KeychainOnly, decision=Some(ImportantAvailable)"},
        {"anchor only, below minimum", anchored(5), Cache::Absent, "1.0.4",
         ok + "state=KeychainOnly, decision=Some(CriticalRequired)"},
        {"anchor only, bad running version", anchored(5), Cache::Absent, "1.0",
         unavailable + "policy_version_invalid"},
        {"anchor and invalid cache", anchored(5), Cache::Invalid, "1.0.9",
         ok + "state=KeychainWithInvalidFile, decision=Some(UpToDate)"},
        {"anchor and linked cache", anchored(5), Cache::LinkToValid, "1.0.6",
         ok + "state=KeychainWithInvalidFile, decision=Some(ImportantAvailable)"},
        {"anchor newer", anchored(5), Cache::Seq3, "1.0.6",
         ok + "state=KeychainNewer, decision=Some(ImportantAvailable)"},
        {"cache newer", anchored(3), Cache::Seq5, "1.0.6",
         ok + "state=FileNewerRequiresKeychain, decision=None"},
        {"both agree", anchored(5), Cache::Seq5, "1.0.6",
         ok + "state=BothAgree, decision=Some(ImportantAvailable)"},
        {"same sequence, other message", anchored(5), Cache::Seq5Other, "1.0.6",
         unavailable + "policy_sources_same_sequence_conflict"},
    };
    for (const auto& c : cases) {
        prepare_cache(c.cache);
        int cache_reads = 0;
        auto outcome = reconcile_policy_stores(
            c.anchor,
            [&] {
                ++cache_reads;
                return load_verified_cached_policy(cache_, pub());
            },
            c.running);
        EXPECT_EQ(observation_line(outcome), c.line + "\n") << c.name;
        EXPECT_EQ(cache_reads, c.anchor ? 1 : 0) << c.name;
    }
}

TEST(StartupObservation, AMissingTrustKeyObservesNothing) {
    const std::string missing =
        "Palvatrenook update-policy observation unavailable: packaged trust key missing (not "
        "enforced)\n";
    nlohmann::json blank = {{"pubkey", " \t\u3000"}};
    nlohmann::json number = {{"pubkey", 12}};
    nlohmann::json none = nlohmann::json::object();
    nlohmann::json not_object = nlohmann::json::array();
    for (const nlohmann::json* settings : {&blank, &number, &none, &not_object}) {
        EXPECT_EQ(startup_policy_observation_line(settings, "/nonexistent", "1.0.6"), missing)
            << settings->dump();
    }
    EXPECT_EQ(startup_policy_observation_line(nullptr, "/nonexistent", "1.0.6"), missing);
}

}  // namespace
}  // namespace pv::updates
