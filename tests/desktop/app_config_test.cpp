// The configuration compiled into the program.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "app_context/build_app_context.h"

namespace {

const pv::desktop::AppConfig& config() {
    static const auto context = pv::app_context::build_app_context();
    return context.value().config;
}

std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return {};
    }
    out.resize(length);
    return out;
}

TEST(AppConfig, IdentityAndWindow) {
    EXPECT_EQ(config().product_name, "Palvatrenook");
    EXPECT_EQ(config().version.text(), "1.0.6");
    EXPECT_EQ(config().identifier, "co.palvatrenook.vandrel");
    EXPECT_EQ(config().identifier.size(), 23u);
    ASSERT_EQ(config().windows.size(), 1u);
    const auto& window = config().windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.title, "Palvatrenook");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 900);
    EXPECT_EQ(window.min_width, 1100);
    EXPECT_EQ(window.min_height, 760);
    EXPECT_EQ(config().frontend_dist, "../dist");
    EXPECT_EQ(config().dev_url, "http://localhost:1420/");
    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                            "icons/128x128@2x.png", "icons/icon.icns",
                                            "icons/icon.ico"};
    EXPECT_EQ(config().icons, icons);
}

TEST(AppConfig, UpdaterSettings) {
    const auto& updater = config().facility_settings.at("updater");
    EXPECT_EQ(updater.at("allowDowngrades"), false);
    EXPECT_EQ(updater.at("requireSignedVersion"), true);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints")[0];
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/vandrel/stable/latest.json")) << endpoint;
    EXPECT_EQ(endpoint.find('@'), std::string::npos) << endpoint;

    // The public key: 152 characters of Base64 over the two-line minisign
    // public-key text.
    const std::string pubkey = updater.at("pubkey");
    EXPECT_EQ(pubkey.size(), 152u);
    const std::string text = base64_decode(pubkey);
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string comment = text.substr(0, newline);
    const std::string key_line = text.substr(newline + 1);
    EXPECT_TRUE(comment.starts_with("untrusted comment: minisign public key ")) << comment;
    EXPECT_EQ(comment.size(), 39u + 16u);
    ASSERT_TRUE(key_line.ends_with("\n"));
    const std::string key = base64_decode(key_line.substr(0, key_line.size() - 1));
    ASSERT_EQ(key.size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
    EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, VersionParsing) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"1.0.6", true},    {"10.20.30", true}, {"1.0", false},
                          {"1.0.6.1", false}, {"01.0.6", false},  {"1.0.x", false},
                          {"", false},        {"1..6", false},    {"1.0.6-beta", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(pv::app_context::parse_version(c.text).ok(), c.ok) << c.text;
    }
}

TEST(AppConfig, RefusesADocumentThatDoesNotParse) {
    EXPECT_FALSE(pv::app_context::read_app_config("not json"));
    EXPECT_FALSE(pv::app_context::read_app_config(R"({"productName": "P"})"));
    EXPECT_FALSE(pv::app_context::read_app_config(
        R"({"productName":"P","version":"1.0","identifier":"x","build":{"devUrl":"http://localhost:1420/","frontendDist":"d"},"app":{"windows":[]}})"));
    EXPECT_FALSE(pv::app_context::read_app_config(
        R"({"productName":"P","version":"1.0.0","identifier":"x","build":{"devUrl":"http://example.com:1420/","frontendDist":"d"},"app":{"windows":[]}})"));
    EXPECT_TRUE(pv::app_context::read_app_config(
        R"({"productName":"P","version":"1.0.0","identifier":"x","build":{"devUrl":"http://localhost:1420/","frontendDist":"d"},"app":{"windows":[]}})"));
}

}  // namespace
