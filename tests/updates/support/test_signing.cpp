#include "test_signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "loopback_https_server.h"

extern char** environ;

namespace pv::test {

int run_program(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

MinisignToolKey make_minisign_tool_key(const std::string& dir) {
    MinisignToolKey key;
    key.dir = dir;
    key.secret_key_path = dir + "/release.key";
    const std::string pub = dir + "/release.pub";
    if (run_program({"minisign", "-G", "-f", "-W", "-p", pub, "-s", key.secret_key_path}) != 0) {
        std::fprintf(stderr, "minisign -G failed\n");
        std::abort();
    }
    key.public_key_text = read_file(pub);
    key.public_key_base64 = base64(key.public_key_text);
    return key;
}

std::string minisign_tool_sign(const MinisignToolKey& key, const std::string& data,
                               const std::string& trusted_comment, bool legacy) {
    const std::string file = key.dir + "/signed-data";
    write_file(file, data);
    std::vector<std::string> args = {"minisign", "-S",           "-s", key.secret_key_path,
                                     "-m",       file,           "-x", file + ".minisig",
                                     "-t",       trusted_comment};
    if (legacy) args.push_back("-l");
    if (run_program(args) != 0) {
        std::fprintf(stderr, "minisign -S failed\n");
        std::abort();
    }
    return read_file(file + ".minisig");
}

SodiumMinisignKey::SodiumMinisignKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
}

std::string SodiumMinisignKey::public_key_text() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", key_id_[7 - i]);
    return std::string("untrusted comment: minisign public key ") + hex + "\n" + base64(raw) + "\n";
}

std::string SodiumMinisignKey::public_key_base64() const {
    return base64(public_key_text());
}

std::string SodiumMinisignKey::sign(const std::string& data, const std::string& trusted_comment,
                                    bool prehashed,
                                    const std::array<std::uint8_t, 8>* key_id_override) const {
    unsigned char signature[crypto_sign_BYTES];
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key_.data());
    } else {
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secret_key_.data());
    }
    const auto& id = key_id_override ? *key_id_override : key_id_;
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line.append(reinterpret_cast<const char*>(signature), sizeof signature);
    std::string bound(reinterpret_cast<const char*>(signature), sizeof signature);
    bound += trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(bound.data()),
                         bound.size(), secret_key_.data());
    return "untrusted comment: signature from test key\n" + base64(line) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

}  // namespace pv::test
