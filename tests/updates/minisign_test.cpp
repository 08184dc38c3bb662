#include "updates/minisign.h"

#include <gtest/gtest.h>

#include "loopback_https_server.h"
#include "test_signing.h"
#include "updates/standard_base64.h"
#include "updates/updater.h"

namespace pv::updates {
namespace {

using test::base64;

const std::string kArchive = std::string("release archive bytes\0with a NUL", 32);

class ReleaseSignatures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(test::make_temp_dir("pv-minisign-test-"));
        tool_key_ = new test::MinisignToolKey(test::make_minisign_tool_key(*dir_));
    }
    static std::string* dir_;
    static test::MinisignToolKey* tool_key_;
    test::SodiumMinisignKey sodium_key_;
};
std::string* ReleaseSignatures::dir_ = nullptr;
test::MinisignToolKey* ReleaseSignatures::tool_key_ = nullptr;

TEST_F(ReleaseSignatures, ToolSignaturesLegacyAndPrehashedVerify) {
    for (bool legacy : {false, true}) {
        const std::string signature = test::minisign_tool_sign(
            *tool_key_, kArchive, "timestamp:1\tfile:app.tar.gz\tversion:1.0.7", legacy);
        auto verified = verify_release_archive(kArchive, tool_key_->public_key_base64,
                                               base64(signature), "1.0.7");
        EXPECT_TRUE(verified) << (legacy ? "legacy" : "prehashed") << ": "
                              << (verified ? "" : verified.error());
        auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->prehashed, !legacy);
    }
}

TEST_F(ReleaseSignatures, SodiumSignaturesLegacyAndPrehashedVerify) {
    for (bool prehashed : {false, true}) {
        const std::string signature = sodium_key_.sign(kArchive, "version:1.0.7", prehashed);
        EXPECT_TRUE(verify_release_archive(kArchive, sodium_key_.public_key_base64(),
                                           base64(signature), "1.0.7"))
            << prehashed;
    }
}

TEST_F(ReleaseSignatures, TamperingAndForeignKeysFail) {
    const std::string good = sodium_key_.sign(kArchive, "version:1.0.7", true);
    std::array<std::uint8_t, 8> other_id = sodium_key_.key_id();
    other_id[0] ^= 1;
    test::SodiumMinisignKey other_key;
    std::string changed_archive = kArchive;
    changed_archive[3] ^= 0x20;
    // The trusted comment edited after signing: the global signature breaks.
    std::string edited = good;
    edited.replace(edited.find("version:1.0.7"), 13, "version:1.0.8");

    struct Case {
        const char* name;
        std::string archive, pubkey, signature;
    };
    const std::vector<Case> cases = {
        {"changed archive", changed_archive, sodium_key_.public_key_base64(), base64(good)},
        {"wrong key id", kArchive, sodium_key_.public_key_base64(),
         base64(sodium_key_.sign(kArchive, "version:1.0.7", true, &other_id))},
        {"another key", kArchive, other_key.public_key_base64(), base64(good)},
        {"edited trusted comment", kArchive, sodium_key_.public_key_base64(), base64(edited)},
        {"pubkey not Base64", kArchive, "not base64!", base64(good)},
        {"signature not Base64", kArchive, sodium_key_.public_key_base64(), good},
        {"tool key against sodium signature", kArchive, tool_key_->public_key_base64, base64(good)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(verify_release_archive(c.archive, c.pubkey, c.signature, "1.0.8")) << c.name;
        EXPECT_FALSE(verify_release_archive(c.archive, c.pubkey, c.signature, "1.0.7")) << c.name;
    }
}

TEST_F(ReleaseSignatures, TheSignedVersionMustNameTheRelease) {
    struct Case {
        const char* comment;
        const char* release;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"timestamp:1\tfile:a\tversion:1.0.7", "1.0.7", true},
        {"version:v1.0.7", "1.0.7", true},
        {"version:1.0.7+build.1", "1.0.7+build.1", true},
        {"version:1.0.7+build.1", "1.0.7", false},
        {"version:1.0.8", "1.0.7", false},
        {"timestamp:1\tfile:a", "1.0.7", false},
        {"", "1.0.7", false},
        {"version:", "1.0.7", false},
        // The first version item decides.
        {"version:1.0.8\tversion:1.0.7", "1.0.7", false},
        // Short items are skipped: "v:1.0.7" is not a version item.
        {"v:1.0.7", "1.0.7", false},
        // When either side is not a semantic version, the texts must match.
        {"version:nightly", "nightly", true},
        {"version:nightly-2", "nightly", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signed_version_matches(c.comment, c.release), c.ok)
            << "'" << c.comment << "' for " << c.release;
        // Through the whole verification, with a real signature.
        const std::string signature = sodium_key_.sign(kArchive, c.comment, false);
        EXPECT_EQ(static_cast<bool>(verify_release_archive(
                      kArchive, sodium_key_.public_key_base64(), base64(signature), c.release)),
                  c.ok)
            << c.comment;
    }
}

TEST(StandardBase64, OnlyCanonicalPaddedTextDecodes) {
    EXPECT_EQ(decode_standard_base64("YWJj").value_or("?"), "abc");
    EXPECT_EQ(decode_standard_base64("YWI=").value_or("?"), "ab");
    EXPECT_EQ(decode_standard_base64("YQ==").value_or("?"), "a");
    EXPECT_EQ(decode_standard_base64("").value_or("?"), "");
    for (const char* bad : {"YWI", "YQ", "YQ=", "YR==", "YWJ=", "YW\nJj", "YW Jj", "YW-j", "YW_j",
                            "YWJj=", "=YWJ", "YQ==YQ=="}) {
        EXPECT_FALSE(decode_standard_base64(bad)) << bad;
    }
}

TEST(MinisignFormats, RefusesMalformedFiles) {
    test::SodiumMinisignKey key;
    const std::string pub = key.public_key_text();
    EXPECT_TRUE(parse_minisign_public_key(pub));
    EXPECT_TRUE(parse_minisign_public_key(pub.substr(0, pub.size() - 1)));    // no final line feed
    EXPECT_FALSE(parse_minisign_public_key(pub.substr(pub.find('\n') + 1)));  // no comment line
    EXPECT_FALSE(parse_minisign_public_key("comment: x\n" + pub.substr(pub.find('\n') + 1)));
    EXPECT_FALSE(parse_minisign_public_key(pub + "extra\n"));
    const std::string sig = key.sign("data", "version:1.0.7", true);
    EXPECT_TRUE(parse_minisign_signature(sig));
    EXPECT_FALSE(parse_minisign_signature(sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1)));
    std::string no_trusted = sig;
    no_trusted.replace(no_trusted.find("\ntrusted comment: ") + 1, 17, "comment: ");
    EXPECT_FALSE(parse_minisign_signature(no_trusted));
    EXPECT_FALSE(parse_minisign_signature(sig + "more\n"));
}

}  // namespace
}  // namespace pv::updates
