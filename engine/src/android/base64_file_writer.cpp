#include "android/base64_file_writer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "android/xml_bytes.h"

namespace pv::engine::android {
namespace {

// Quads decoded at a time: the most a writer's buffer holds.
constexpr std::size_t kQuadsAtOnce = 1 << 18;

constexpr auto kDigits = [] {
    std::array<bool, 256> digits{};
    for (unsigned char c = 'A'; c <= 'Z'; ++c) digits[c] = digits[c + 'a' - 'A'] = true;
    for (unsigned char c = '0'; c <= '9'; ++c) digits[c] = true;
    digits['+'] = digits['/'] = true;
    return digits;
}();

bool is_base64_digit(char c) {
    return kDigits[static_cast<unsigned char>(c)];
}

}  // namespace

Base64FileWriter::Base64FileWriter(const std::filesystem::path& path)
    : path_(path),
      fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) {}

Base64FileWriter::~Base64FileWriter() {
    if (!finished_ && fd_) {
        fd_.reset();
        ::unlink(path_.c_str());
    }
}

bool Base64FileWriter::fail() {
    bad_ = true;
    return false;
}

bool Base64FileWriter::write_bytes(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n <= 0) {
            write_failed_ = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool Base64FileWriter::flush_bytes() {
    const bool good = write_bytes(bytes_.get(), held_);
    held_ = 0;
    return good;
}

// count quads of base64 digits only (OpenSSL's decoder takes "=" and white
// space in places the format has none; neither is handed to it here).
bool Base64FileWriter::decode(const char* quads, std::size_t count) {
    while (count > 0) {
        const std::size_t take = std::min(count, capacity_ / 3 - held_ / 3);
        if (take == 0) {
            if (!flush_bytes()) return false;
            continue;
        }
        const int n =
            EVP_DecodeBlock(bytes_.get() + held_, reinterpret_cast<const unsigned char*>(quads),
                            static_cast<int>(take * 4));
        if (n != static_cast<int>(take * 3)) return fail();
        held_ += take * 3;
        quads += take * 4;
        count -= take;
    }
    return true;
}

bool Base64FileWriter::feed(std::string_view text) {
    if (!fd_ || bad_ || write_failed_) return false;
    if (!bytes_) {
        // A picture is one value: room for all of it, up to the bound.
        capacity_ = std::min(text.size() / 4 + 2, kQuadsAtOnce) * 3;
        bytes_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_xml_space(c)) {
            ++i;
            continue;
        }
        if (c == '=') {
            ++padding_;
            ++i;
            continue;
        }
        if (padding_ > 0 || !is_base64_digit(c)) return fail();
        // The run of digits up to the next space or "=".
        std::size_t end = i + 1;
        while (end < text.size() && is_base64_digit(text[end])) ++end;
        while (carried_ > 0 && carried_ < 4 && i < end) carry_[carried_++] = text[i++];
        if (carried_ == 4) {
            if (!decode(carry_, 1)) return false;
            carried_ = 0;
        }
        const std::size_t whole = (end - i) / 4;
        if (!decode(text.data() + i, whole)) return false;
        i += whole * 4;
        while (i < end) carry_[carried_++] = text[i++];
    }
    return true;
}

bool Base64FileWriter::finish() {
    if (finished_) return !bad_ && !write_failed_;
    const bool opened = static_cast<bool>(fd_);
    bool good = opened && !bad_ && !write_failed_;
    // The last quad: two digits and "==", or three and "=", its unused bits
    // zero; nothing else may be left over.
    if (good && (carried_ > 0 || padding_ > 0)) {
        good = (carried_ == 2 && padding_ == 2) || (carried_ == 3 && padding_ == 1);
        if (good && capacity_ - held_ < 3) good = flush_bytes();
        if (good) {
            std::memset(carry_ + carried_, 'A', 4 - carried_);
            good = EVP_DecodeBlock(bytes_.get() + held_,
                                   reinterpret_cast<const unsigned char*>(carry_), 4) == 3 &&
                   bytes_[held_ + carried_ - 1] == 0;
            held_ += carried_ - 1;
        }
        if (!good) bad_ = true;
    }
    if (good) good = flush_bytes();
    if (!fd_.close()) {
        write_failed_ = true;
        good = false;
    }
    if (!good && opened) ::unlink(path_.c_str());
    finished_ = true;
    return good;
}

}  // namespace pv::engine::android
