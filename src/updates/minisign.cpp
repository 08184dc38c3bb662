#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "updates/standard_base64.h"

namespace pv::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own bounds on the comment lines.
constexpr size_t kMaxCommentBytes = 1024;
constexpr size_t kMaxTrustedCommentBytes = 8192;

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines ended by a line feed; a carriage return before it is tolerated, as
// minisign itself tolerates files written on Windows. The last line may lack
// its line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool valid_utf8(std::string_view text) {
    // Checked here because the comments are text; the key and signature
    // lines are Base64 and fail on their own.
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool comment_line(std::string_view line, std::string_view prefix, size_t max,
                  std::string_view* rest) {
    if (line.substr(0, prefix.size()) != prefix) return false;
    *rest = line.substr(prefix.size());
    return rest->size() <= max;
}

// No trailing content beyond an optional empty last line.
bool only_blank_after(const std::vector<std::string_view>& lines, size_t count) {
    for (size_t i = count; i < lines.size(); ++i) {
        if (!lines[i].empty()) return false;
    }
    return true;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    const auto lines = split_lines(text);
    if (lines.size() < 2 || !only_blank_after(lines, 2)) return std::nullopt;
    std::string_view comment;
    if (!comment_line(lines[0], kUntrustedPrefix, kMaxCommentBytes, &comment)) return std::nullopt;
    const auto raw = decode_standard_base64(lines[1]);
    if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    const auto lines = split_lines(text);
    if (lines.size() < 4 || !only_blank_after(lines, 4)) return std::nullopt;
    std::string_view comment;
    if (!comment_line(lines[0], kUntrustedPrefix, kMaxCommentBytes, &comment)) return std::nullopt;
    const auto raw = decode_standard_base64(lines[1]);
    if (!raw || raw->size() != 2 + 8 + 64 || (*raw)[0] != 'E') return std::nullopt;
    MinisignSignature signature;
    if ((*raw)[1] == 'd') {
        signature.prehashed = false;
    } else if ((*raw)[1] == 'D') {
        signature.prehashed = true;
    } else {
        return std::nullopt;
    }
    std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
    std::memcpy(signature.signature.data(), raw->data() + 10, 64);
    std::string_view trusted;
    if (!comment_line(lines[2], kTrustedPrefix, kMaxTrustedCommentBytes, &trusted)) {
        return std::nullopt;
    }
    signature.trusted_comment = std::string(trusted);
    const auto global = decode_standard_base64(lines[3]);
    if (!global || global->size() != 64) return std::nullopt;
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view data) {
    if (!sodium_ready()) return false;
    if (key.key_id != signature.key_id) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (signature.prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        if (crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0) != 0) {
            return false;
        }
        if (crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                        key.key.data()) != 0) {
            return false;
        }
    } else if (crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(),
                                           key.key.data()) != 0) {
        return false;
    }
    // The global signature covers the data signature followed by the trusted
    // comment, so the comment (with its version item) cannot be swapped.
    std::string bound(reinterpret_cast<const char*>(signature.signature.data()),
                      signature.signature.size());
    bound += signature.trusted_comment;
    return crypto_sign_verify_detached(signature.global_signature.data(),
                                       reinterpret_cast<const unsigned char*>(bound.data()),
                                       bound.size(), key.key.data()) == 0;
}

}  // namespace pv::updates
