#include "android/base64_file_writer.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "android/xml_bytes.h"

namespace pv::engine::android {
namespace {

constexpr std::size_t kChunk = 1 << 20;  // characters decoded at a time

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

bool Base64FileWriter::flush_quads(bool final) {
    const std::size_t usable = final ? quads_.size() : quads_.size() - quads_.size() % 4;
    if (usable == 0) return true;
    if (usable % 4 != 0) {
        bad_ = true;  // truncated
        return false;
    }
    std::vector<unsigned char> bytes(usable / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), quads_.data(), usable, nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != quads_.data() + usable) {
        bad_ = true;
        return false;
    }
    quads_.erase(0, usable);
    return write_bytes(bytes.data(), length);
}

bool Base64FileWriter::feed(std::string_view text) {
    if (!fd_ || bad_ || write_failed_) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        // A picture is one long run of base64 characters: taken a run at a
        // time, not a character at a time.
        if (!padded_) {
            std::size_t end = i;
            while (end < text.size() && !is_xml_space(text[end]) && text[end] != '=') ++end;
            while (i < end) {
                const std::size_t take = std::min(end - i, kChunk - quads_.size());
                quads_.append(text.data() + i, take);
                i += take;
                if (quads_.size() >= kChunk && !flush_quads(false)) return false;
            }
            if (i == text.size()) break;
        }
        const char c = text[i++];
        if (is_xml_space(c)) continue;
        if (padded_ && c != '=') {
            bad_ = true;
            return false;
        }
        padded_ = true;  // c is "="
        quads_.push_back(c);
    }
    return true;
}

bool Base64FileWriter::finish() {
    if (finished_) return !bad_ && !write_failed_;
    const bool opened = static_cast<bool>(fd_);
    bool good = opened && !bad_ && !write_failed_ && flush_quads(true);
    if (!fd_.close()) {
        write_failed_ = true;
        good = false;
    }
    if (!good && opened) ::unlink(path_.c_str());
    finished_ = true;
    return good;
}

}  // namespace pv::engine::android
