// Release and policy signatures for the tests, made two ways: by the
// minisign tool and by libsodium directly (which also lets a test forge a
// wrong key id or a trusted comment of its choice).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pv::test {

// Runs a program with arguments (no shell); its exit status, -1 on failure.
int run_program(const std::vector<std::string>& args);

struct MinisignToolKey {
    std::string dir;
    std::string public_key_text;    // the .pub file
    std::string public_key_base64;  // as the configuration holds it
    std::string secret_key_path;
};

// A new password-less key pair made by `minisign -G -W`.
MinisignToolKey make_minisign_tool_key(const std::string& dir);

// The signature file text `minisign -S` writes (prehashed unless legacy).
std::string minisign_tool_sign(const MinisignToolKey& key, const std::string& data,
                               const std::string& trusted_comment, bool legacy);

class SodiumMinisignKey {
  public:
    SodiumMinisignKey();
    std::string public_key_text() const;
    std::string public_key_base64() const;
    // A signature file text over data; key_id_override replaces the key id
    // written into the signature.
    std::string sign(const std::string& data, const std::string& trusted_comment, bool prehashed,
                     const std::array<std::uint8_t, 8>* key_id_override = nullptr) const;
    const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

  private:
    std::array<std::uint8_t, 8> key_id_{};
    std::array<std::uint8_t, 32> public_key_{};
    std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(const std::string& bytes);

}  // namespace pv::test
