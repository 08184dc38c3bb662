#include "updates/standard_base64.h"

#include <sodium.h>

namespace pv::updates {

std::optional<std::string> decode_standard_base64(std::string_view text) {
    // libsodium's decoder is strict in the ways that matter here: no ignored
    // characters when none are named, padding required by the variant, and
    // non-zero leftover bits refused.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    size_t written = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &written, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(written);
    return out;
}

std::string encode_standard_base64(std::string_view bytes) {
    const size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(length, '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(length - 1);  // the terminating NUL
    return out;
}

}  // namespace pv::updates
