// The embedded interface files as the program holds them, and the page
// loader's fallback over a small table of our own.
#include "desktop/embedded_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>
#include <string>
#include <vector>

#include "app_context/embedded_data.h"

namespace {

using pv::desktop::EmbeddedFile;
using pv::desktop::EmbeddedFileTable;

const EmbeddedFileTable& table() {
    return pv::app_context::embedded_file_table();
}

std::string sha256_base64(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, sizeof digest);
    return reinterpret_cast<char*>(encoded);
}

TEST(EmbeddedFiles, HoldsTheEightInterfaceFilesUnderTheirBuildNames) {
    std::vector<std::string> keys;
    for (const EmbeddedFile& file : table().files) keys.emplace_back(file.path);
    ASSERT_EQ(keys.size(), 8u);
    const std::vector<std::string> patterns = {
        R"(/index\.html)",
        R"(/assets/index-[A-Za-z0-9_-]{8}\.js)",
        R"(/assets/index-[A-Za-z0-9_-]{8}\.css)",
        R"(/palvatrenook\.svg)",
        R"(/assets/Figtree-Variable-[A-Za-z0-9_-]{8}\.ttf)",
        R"(/assets/BricolageGrotesque-Variable-[A-Za-z0-9_-]{8}\.ttf)",
        R"(/licenses/OFL-Figtree\.txt)",
        R"(/licenses/OFL-BricolageGrotesque\.txt)",
    };
    for (const auto& pattern : patterns) {
        const std::regex re(pattern);
        int matches = 0;
        for (const auto& key : keys) matches += std::regex_match(key, re) ? 1 : 0;
        EXPECT_EQ(matches, 1) << pattern;
    }
}

TEST(EmbeddedFiles, LookupIsExactAndAddsTheLeadingSlash) {
    auto with_slash = table().lookup("/index.html");
    auto without_slash = table().lookup("index.html");
    ASSERT_TRUE(with_slash);
    ASSERT_TRUE(without_slash);
    EXPECT_EQ(*with_slash, *without_slash);
    EXPECT_NE(with_slash->find("<div id=\"root\">"), std::string::npos);
    for (const char* miss : {"/Index.html", "/INDEX.HTML", "/assets", "/assets/", "/", "",
                             "/index.html/", "//index.html", "/index.htm"}) {
        EXPECT_FALSE(table().lookup(miss)) << miss;
    }
}

TEST(EmbeddedFiles, EveryEntryIsOneBrotliStreamThatDecodes) {
    for (const EmbeddedFile& file : table().files) {
        auto bytes = table().lookup(file.path);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_FALSE(bytes->empty()) << file.path;
        EXPECT_LT(file.brotli_size, bytes->size() + 16) << file.path;
    }
}

TEST(EmbeddedFiles, ScriptHashIsTheDecodedModulesSha256) {
    const EmbeddedFile* script = nullptr;
    for (const EmbeddedFile& file : table().files) {
        if (file.path.ends_with(".js")) script = &file;
    }
    ASSERT_NE(script, nullptr);
    auto bytes = table().lookup(script->path);
    ASSERT_TRUE(bytes);
    const std::string expected = "'sha256-" + sha256_base64(*bytes) + "'";
    EXPECT_EQ(table().script_hash, expected);
    EXPECT_EQ(table().script_hash.size(), 53u);
}

TEST(EmbeddedFiles, LicenceTextsAreServedThoughNoPageLinksThem) {
    for (const char* path : {"/licenses/OFL-Figtree.txt", "/licenses/OFL-BricolageGrotesque.txt"}) {
        auto text = table().lookup(path);
        ASSERT_TRUE(text) << path;
        EXPECT_NE(text->find("SIL OPEN FONT LICENSE"), std::string::npos) << path;
    }
}

// A table built here from a few small files, with a slot table found the way
// the build tool finds it.
class SmallTable {
  public:
    explicit SmallTable(std::vector<std::pair<std::string, std::string>> entries) {
        for (auto& [key, content] : entries) {
            std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
            std::size_t size = out.size();
            BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                  out.data());
            out.resize(size);
            keys_.push_back(key);
            streams_.push_back(std::move(out));
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            files_.push_back({keys_[i], streams_[i].data(), streams_[i].size()});
        }
        for (std::uint64_t seed = 1;; ++seed) {
            slots_.assign(16, -1);
            bool collision = false;
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                auto& slot = slots_[pv::desktop::embedded_file_hash(seed, keys_[i]) % 16];
                collision = collision || slot >= 0;
                slot = static_cast<std::int16_t>(i);
            }
            if (!collision) {
                table_ = EmbeddedFileTable{seed, slots_, files_, ""};
                break;
            }
        }
    }
    const EmbeddedFileTable& table() const { return table_; }
    // Damages one stream so that it no longer decodes.
    void corrupt(std::size_t index) {
        for (auto& byte : streams_[index]) byte = 0xff;
    }

  private:
    std::vector<std::string> keys_;
    std::vector<std::vector<unsigned char>> streams_;
    std::vector<EmbeddedFile> files_;
    std::vector<std::int16_t> slots_;
    EmbeddedFileTable table_;
};

TEST(PageLoader, FallsBackThroughHtmlThenIndexThenTheRootPage) {
    SmallTable small({{"/index.html", "root"},
                      {"/about.html", "about"},
                      {"/docs/index.html", "docs"},
                      {"/docs", "plain docs"},
                      {"/broken", "never decodes"}});
    small.corrupt(4);
    struct Case {
        const char* request;
        const char* served_key;
        const char* bytes;
    };
    const Case cases[] = {
        {"/about", "/about.html", "about"},  {"/about.html", "/about.html", "about"},
        {"/docs", "/docs", "plain docs"},    {"/docs/index", "/docs/index.html", "docs"},
        {"/nowhere", "/index.html", "root"}, {"/", "/index.html", "root"},
        {"about", "/about.html", "about"},   {"/broken", "/index.html", "root"},
    };
    for (const Case& c : cases) {
        auto file = pv::desktop::load_page_file(small.table(), c.request);
        ASSERT_TRUE(file) << c.request;
        EXPECT_EQ(file->path, c.served_key) << c.request;
        EXPECT_EQ(file->bytes, c.bytes) << c.request;
    }
}

TEST(PageLoader, ServesNothingWithoutARootPage) {
    SmallTable small(std::vector<std::pair<std::string, std::string>>{{"/a.txt", "a"}});
    EXPECT_FALSE(pv::desktop::load_page_file(small.table(), "/b"));
    EXPECT_TRUE(pv::desktop::load_page_file(small.table(), "/a.txt"));
}

TEST(PageLoader, ContentTypesOfTheServedFiles) {
    EXPECT_EQ(pv::desktop::content_type_for("/index.html"), "text/html");
    EXPECT_EQ(pv::desktop::content_type_for("/assets/index-abcdefgh.js"), "text/javascript");
    EXPECT_EQ(pv::desktop::content_type_for("/assets/index-abcdefgh.css"), "text/css");
    EXPECT_EQ(pv::desktop::content_type_for("/palvatrenook.svg"), "image/svg+xml");
    EXPECT_EQ(pv::desktop::content_type_for("/assets/Figtree-Variable-x.ttf"), "font/ttf");
    EXPECT_EQ(pv::desktop::content_type_for("/licenses/OFL-Figtree.txt"), "text/plain");
}

TEST(DefaultWindowIcon, IsA32By32RgbaPictureWithTransparentCorners) {
    const pv::desktop::Icon icon = pv::app_context::default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 0), 0);
    EXPECT_EQ(alpha(0, 31), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    // The shield fills the middle with the brand colour #BF3F78 somewhere.
    int opaque = 0, brand = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        const unsigned char* p = &icon.rgba[i * 4];
        if (p[3] == 255) ++opaque;
        if (p[3] == 255 && std::abs(p[0] - 0xBF) < 12 && std::abs(p[1] - 0x3F) < 12 &&
            std::abs(p[2] - 0x78) < 12) {
            ++brand;
        }
    }
    EXPECT_GT(opaque, 200);
    EXPECT_GT(brand, 50);
}

}  // namespace
