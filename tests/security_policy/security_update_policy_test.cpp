#include "updates/security_update_policy.h"

#include <gtest/gtest.h>

#include "loopback_https_server.h"
#include "test_signing.h"

namespace pv::updates {
namespace {

using test::base64;

std::string document(const std::string& overrides_json = "") {
    // Key order differs from the table on purpose: any order is accepted.
    std::string base =
        R"({"urgency":"important","purpose":"palvatrenook-security-update-policy","schema_version":1,)"
        R"("sequence":7,"latest_version":"1.0.9","minimum_safe_version":"1.0.5","message":"Update soon")";
    return base + overrides_json + "}";
}

// A document with one field replaced (written as raw JSON).
std::string with_field(const std::string& key, const std::string& raw_value,
                       std::string doc = document()) {
    const size_t at = doc.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    const size_t value_start = at + key.size() + 3;
    size_t value_end = doc.find_first_of(",}", value_start);
    if (doc[value_start] == '"') value_end = doc.find('"', value_start + 1) + 1;
    return doc.substr(0, value_start) + raw_value + doc.substr(value_end);
}

class PolicyVerification : public ::testing::Test {
  protected:
    std::string sign(const std::string& doc, bool prehashed = false) const {
        return base64(key_.sign(doc, "timestamp:1", prehashed));
    }
    std::string verify_code(const std::string& doc) const {
        auto result = verify_signed_security_policy(doc, sign(doc), key_.public_key_base64());
        return result ? "ok" : result.error();
    }
    test::SodiumMinisignKey key_;
};

TEST_F(PolicyVerification, AcceptsASignedPolicyBothWays) {
    for (bool prehashed : {false, true}) {
        auto result = verify_signed_security_policy(document(), sign(document(), prehashed),
                                                    key_.public_key_base64());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->sequence, 7u);
        EXPECT_EQ(result->urgency, SecurityUpdateUrgency::Important);
        EXPECT_EQ(result->latest_version, "1.0.9");
        EXPECT_EQ(result->message, "Update soon");
    }
}

TEST_F(PolicyVerification, AcceptsAPolicySignedByTheMinisignTool) {
    const std::string dir = test::make_temp_dir("pv-policy-tool-");
    const auto tool_key = test::make_minisign_tool_key(dir);
    for (bool legacy : {false, true}) {
        const std::string signature =
            test::minisign_tool_sign(tool_key, document(), "policy", legacy);
        EXPECT_TRUE(verify_signed_security_policy(document(), base64(signature),
                                                  tool_key.public_key_base64))
            << legacy;
    }
    test::run_shell("rm -rf '" + dir + "'");
}

TEST_F(PolicyVerification, BoundsComeBeforeDecoding) {
    const std::string good_sig = sign(document());
    const std::string key = key_.public_key_base64();
    struct Case {
        const char* name;
        std::string doc, sig, pub;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"empty document, malformed rest", "", "!!", "!!", "policy_document_size_invalid"},
        {"document of 4097 bytes", std::string(4097, ' '), good_sig, key,
         "policy_document_size_invalid"},
        {"empty signature", document(), "", key, "policy_signature_encoding_invalid"},
        {"signature of 4097 bytes", document(), std::string(4097, 'A'), key,
         "policy_signature_encoding_invalid"},
        {"empty key", document(), good_sig, "", "policy_signature_encoding_invalid"},
        {"key of 1025 bytes", document(), good_sig, std::string(1025, 'A'),
         "policy_signature_encoding_invalid"},
        {"key without padding", document(), good_sig, key.substr(0, key.find('=')),
         "policy_public_key_invalid"},
        {"key with a line break", document(), good_sig, key.substr(0, 8) + "\n" + key.substr(8),
         "policy_public_key_invalid"},
        {"key not a minisign key", document(), good_sig, base64("hello\nworld\n"),
         "policy_public_key_invalid"},
        {"key not UTF-8", document(), good_sig, base64("\xff\xfe"), "policy_public_key_invalid"},
        {"signature without padding", document(), good_sig.substr(0, good_sig.find('=')), key,
         "policy_signature_invalid"},
        {"signature with a line break", document(),
         good_sig.substr(0, 8) + "\n" + good_sig.substr(8), key, "policy_signature_invalid"},
        {"another key", document(), good_sig, test::SodiumMinisignKey().public_key_base64(),
         "policy_signature_invalid"},
        {"changed document", document() + " ", good_sig, key, "policy_signature_invalid"},
    };
    for (const auto& c : cases) {
        auto result = verify_signed_security_policy(c.doc, c.sig, c.pub);
        EXPECT_EQ(result ? "ok" : result.error(), c.code) << c.name;
    }
}

TEST_F(PolicyVerification, ChecksTheSignedDocumentInOrder) {
    const std::string msg240(240, 'm');
    struct Case {
        const char* name;
        std::string doc;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"as written", document(), "ok"},
        {"trailing white space", document() + " \t\r\n", "ok"},
        {"not JSON at all", "purpose: palvatrenook", "policy_document_invalid"},
        {"extra key", document(R"(,"extra":1)"), "policy_document_invalid"},
        {"duplicate key", document(R"(,"sequence":8)"), "policy_document_invalid"},
        {"byte-order mark", "\xEF\xBB\xBF" + document(), "policy_document_invalid"},
        {"trailing text", document() + "x", "policy_document_invalid"},
        {"missing key", R"({"purpose":"palvatrenook-security-update-policy"})",
         "policy_document_invalid"},
        {"schema_version 256", with_field("schema_version", "256"), "policy_document_invalid"},
        {"schema_version 1.0", with_field("schema_version", "1.0"), "policy_document_invalid"},
        {"schema_version 1e0", with_field("schema_version", "1e0"), "policy_document_invalid"},
        {"schema_version as text", with_field("schema_version", "\"1\""),
         "policy_document_invalid"},
        {"sequence -0", with_field("sequence", "-0"), "policy_document_invalid"},
        {"sequence -1", with_field("sequence", "-1"), "policy_document_invalid"},
        {"sequence 2^64", with_field("sequence", "18446744073709551616"),
         "policy_document_invalid"},
        {"sequence 2^64-1", with_field("sequence", "18446744073709551615"), "ok"},
        {"urgency Critical", with_field("urgency", "\"Critical\""), "policy_document_invalid"},
        {"message not UTF-8", with_field("message", "\"\xC3\""), "policy_document_invalid"},
        {"purpose differs", with_field("purpose", "\"palvatrenook-security-update-policy \""),
         "policy_purpose_invalid"},
        {"schema_version 2", with_field("schema_version", "2"), "policy_schema_invalid"},
        {"sequence 0", with_field("sequence", "0"), "policy_schema_invalid"},
        {"empty message", with_field("message", "\"\""), "policy_message_invalid"},
        {"message of 240 bytes", with_field("message", "\"" + msg240 + "\""), "ok"},
        {"message of 241 bytes", with_field("message", "\"" + msg240 + "m\""),
         "policy_message_invalid"},
        {"message with a tab", with_field("message", R"("a\tb")"), "policy_message_invalid"},
        {"message with a line feed", with_field("message", R"("a\nb")"), "policy_message_invalid"},
        {"message with DEL", with_field("message", R"("a\u007fb")"), "policy_message_invalid"},
        {"message with U+0085", with_field("message", R"("a\u0085b")"), "policy_message_invalid"},
        {"message with U+009F",
         with_field("message",
                    "\"a\xC2\x9F"
                    "b\""),
         "policy_message_invalid"},
        {"message with U+00A0",
         with_field("message",
                    "\"a\xC2\xA0"
                    "b\""),
         "ok"},
        {"message with an emoji", with_field("message", "\"update \xF0\x9F\x94\x92\""), "ok"},
        {"latest not stable", with_field("latest_version", "\"1.0.9-beta.1\""),
         "policy_version_invalid"},
        {"minimum not stable", with_field("minimum_safe_version", "\"01.0.0\""),
         "policy_version_invalid"},
        {"minimum above latest by number",
         with_field("latest_version", "\"1.9.9\"",
                    with_field("minimum_safe_version", "\"1.10.0\"")),
         "policy_minimum_above_latest"},
        {"equal versions", with_field("minimum_safe_version", "\"1.0.9\""), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_code(c.doc), c.code) << c.name << ": " << c.doc;
}

TEST(StableVersion, ParsesOnlyPlainTriples) {
    auto v = StableVersion::parse("1.0.6");
    ASSERT_TRUE(v);
    EXPECT_EQ((StableVersion{1, 0, 6}), *v);
    EXPECT_TRUE(StableVersion::parse("0.0.0"));
    EXPECT_TRUE(StableVersion::parse("4294967295.0.0"));
    for (const char* bad :
         {"", "01.0.0", "1.0", "1.0.6.1", "1.0.6-beta.1", "+1.0.0", "1..0", "4294967296.0.0",
          " 1.0.6", "1.0.6 ", "a.b.c", "1.0.", ".1.0", "111111111111.1111111111.11111111"}) {
        auto r = StableVersion::parse(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "policy_version_invalid");
    }
    EXPECT_LT(*StableVersion::parse("1.9.9"), *StableVersion::parse("1.10.0"));
}

TEST(SecurityUpdateDecision, FollowsTheUrgencyTable) {
    VerifiedSecurityUpdatePolicy policy;
    policy.latest_version = "1.0.9";
    policy.minimum_safe_version = "1.0.5";
    using D = SecurityUpdateDecision;
    using U = SecurityUpdateUrgency;
    struct Case {
        const char* running;
        U urgency;
        D expected;
    };
    const std::vector<Case> cases = {
        {"1.0.9", U::Critical, D::UpToDate},
        {"1.0.10", U::Routine, D::UpToDate},
        {"1.0.6", U::Routine, D::RoutineAvailable},
        {"1.0.6", U::Important, D::ImportantAvailable},
        {"1.0.6", U::Critical, D::ImportantAvailable},
        {"1.0.5", U::Critical, D::ImportantAvailable},
        {"1.0.4", U::Critical, D::CriticalRequired},
        {"1.0.4", U::Routine, D::RoutineAvailable},
        {"1.0.4", U::Important, D::ImportantAvailable},
    };
    for (const auto& c : cases) {
        policy.urgency = c.urgency;
        auto decision = decide_security_update(&policy, c.running);
        ASSERT_TRUE(decision) << c.running;
        EXPECT_EQ(*decision, c.expected) << c.running;
    }
    policy.latest_version = "1.0.6";
    EXPECT_EQ(*decide_security_update(&policy, "1.0.6"), D::UpToDate);
    EXPECT_EQ(*decide_security_update(nullptr, "1.0.6"), D::OfflineAllowed);
    auto bad = decide_security_update(nullptr, "1.0.6-beta.1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "policy_version_invalid");
    EXPECT_EQ(security_update_decision_name(D::CriticalRequired), "CriticalRequired");
}

TEST(SameVerifiedSecurityPolicy, EveryFieldCounts) {
    VerifiedSecurityUpdatePolicy a;
    a.schema_version = 1;
    a.sequence = 3;
    a.purpose = "palvatrenook-security-update-policy";
    a.latest_version = "1.0.9";
    a.minimum_safe_version = "1.0.5";
    a.message = "m";
    EXPECT_TRUE(same_verified_security_policy(a, a));
    auto b = a;
    b.message = "m ";
    EXPECT_FALSE(same_verified_security_policy(a, b));
    b = a;
    b.urgency = SecurityUpdateUrgency::Critical;
    EXPECT_FALSE(same_verified_security_policy(a, b));
    b = a;
    b.sequence = 4;
    EXPECT_FALSE(same_verified_security_policy(a, b));
}

}  // namespace
}  // namespace pv::updates
