// minisign public keys and signatures, and their verification: legacy
// signatures (Ed25519 over the data) and prehashed ones (over its BLAKE2b-512
// digest), the key id, and the global signature that binds the trusted
// comment. Release archives and the security-update policy share it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::updates {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a minisign public-key file: an untrusted comment line, then the
// key line.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a minisign signature file: untrusted comment, signature,
// trusted comment, global signature.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

// True when the signature was made over `data` by `key` and its trusted
// comment is the one that was signed.
bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view data);

}  // namespace pv::updates
