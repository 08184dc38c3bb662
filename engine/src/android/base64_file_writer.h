// Decodes base64 text piece by piece straight into a new file, so that an
// MMS part of any size costs a fixed buffer, never its decoded size.
// White space is skipped; padding may only end the text, as many "=" as the
// last quad lacks, with the bits it leaves unused zero; a text whose length
// is not a whole number of quads is truncated and fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace pv::engine::android {

class Base64FileWriter {
  public:
    // Creates path, which must not exist (a link is never followed).
    explicit Base64FileWriter(const std::filesystem::path& path);
    ~Base64FileWriter();
    Base64FileWriter(const Base64FileWriter&) = delete;
    Base64FileWriter& operator=(const Base64FileWriter&) = delete;

    bool opened() const { return static_cast<bool>(fd_); }
    // False once the text is invalid (bad character, data after padding).
    bool feed(std::string_view text);
    // Decodes the rest and closes the file; false when the text was invalid
    // or truncated, or a write failed. The file is removed on failure.
    bool finish();
    std::uint64_t size() const { return written_; }
    bool write_failed() const { return write_failed_; }

  private:
    bool decode(const char* quads, std::size_t count);
    bool flush_bytes();
    bool write_bytes(const unsigned char* data, std::size_t size);
    bool fail();

    std::filesystem::path path_;
    UniqueFd fd_;
    char carry_[4] = {};  // characters of a quad not yet whole
    std::size_t carried_ = 0;
    std::size_t padding_ = 0;                 // "=" seen
    std::unique_ptr<unsigned char[]> bytes_;  // decoded, not yet written
    std::size_t capacity_ = 0;
    std::size_t held_ = 0;
    bool bad_ = false;
    bool write_failed_ = false;
    bool finished_ = false;
    std::uint64_t written_ = 0;
};

}  // namespace pv::engine::android
