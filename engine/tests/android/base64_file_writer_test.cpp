// MMS media decoded from base64 straight into files, fed in pieces as
// libxml2 hands the value over: the file holds the same bytes wherever the
// pieces are cut, and a damaged text leaves no file behind.
#include "android/base64_file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace pv::engine::android {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pv-base64-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

// The file's bytes, or nothing when the writer refused the text (and then
// no file may be left).
std::optional<std::string> decoded(const fs::path& target, std::string_view text, std::size_t cut) {
    Base64FileWriter writer(target);
    EXPECT_TRUE(writer.opened());
    bool good = writer.feed(text.substr(0, cut));
    good = writer.feed(text.substr(cut)) && good;
    good = writer.finish() && good;
    if (!good) {
        EXPECT_FALSE(fs::exists(target)) << "a refused text left its file";
        return std::nullopt;
    }
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(writer.size(), bytes.size());
    fs::remove(target);
    return bytes;
}

TEST(Base64FileWriter, the_same_bytes_wherever_the_text_is_cut) {
    // 1.6 MB of base64, broken into lines as MIME writes it, crosses the
    // writer's decode chunk.
    std::string long_text;
    std::string long_bytes;
    for (int i = 0; i < 400000; ++i) {
        long_text += "AAEC";
        if (i % 19 == 18) long_text += "\r\n";
        long_bytes += std::string("\x00\x01\x02", 3);
    }
    long_text += "AQ==";
    long_bytes += '\x01';

    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // nothing: refused
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs bG8=", "hello"},           // spaces inside
        {" aGVs\r\n\tbG8= \n", "hello"},  // line breaks and tabs
        {"aGVsbA==", "hell"},             // two padding characters
        {"aGVsbG9v", "helloo"},           // no padding needed
        {"", ""},                         // empty
        {"aGVsbG8", std::nullopt},        // truncated
        {"aGVs=bG8", std::nullopt},       // data after padding
        {"aGVsbG8= x", std::nullopt},     // data after padding and a space
        {"aGVs*G8=", std::nullopt},       // a character base64 has not
        {"QUI=", "AB"},                   // the bits the padding leaves unused are zero
        {"QUJ=", std::nullopt},           // ... and must be
        {"QR==", std::nullopt},
        {"QQ=", std::nullopt},  // as many "=" as the quad lacks
        {"QUJD=", std::nullopt},
        {long_text, long_bytes},                                    // long, with line breaks
        {long_text.substr(0, long_text.size() - 3), std::nullopt},  // long, truncated
        {long_text + "AAEC", std::nullopt},                         // long, data after padding
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        const std::size_t step = c.text.size() > 64 ? c.text.size() / 7 + 1 : 1;
        for (std::size_t cut = 0; cut <= c.text.size(); cut += step) {
            const fs::path target = folder.path / ("medium-" + std::to_string(n++));
            EXPECT_EQ(decoded(target, c.text, cut), c.bytes)
                << "text of " << c.text.size() << " characters cut at " << cut << ": "
                << c.text.substr(0, 40);
        }
    }
}

}  // namespace
}  // namespace pv::engine::android
