#include "updates/security_policy_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "updates/policy_envelope.h"

namespace pv::updates {
namespace {

constexpr size_t kMaxCacheBytes = 12288;

}  // namespace

Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string> load_verified_cached_policy(
    const std::string& cache_path, std::string_view public_key) {
    if (cache_path.find('\0') != std::string::npos)
        return fail(std::string("policy_cache_stat_failed"));
    struct stat st {};
    if (::lstat(cache_path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<VerifiedSecurityUpdatePolicy>();
        return fail(std::string("policy_cache_stat_failed"));
    }
    if (!S_ISREG(st.st_mode)) return fail(std::string("policy_cache_path_invalid"));
    if (static_cast<unsigned long long>(st.st_size) > kMaxCacheBytes) {
        return fail(std::string("policy_cache_too_large"));
    }
    // The path may have changed since the look: O_NOFOLLOW refuses a link
    // put in its place and O_NONBLOCK keeps a FIFO from stalling start-up;
    // the descriptor is then checked to be the regular file it must be.
    std::string bytes;
    {
        const int fd = ::open(cache_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return fail(std::string("policy_cache_read_failed"));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return fail(std::string("policy_cache_read_failed"));
        }
        bytes.resize(kMaxCacheBytes + 1);
        size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
            if (n < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                return fail(std::string("policy_cache_read_failed"));
            }
            if (n == 0) break;
            total += static_cast<size_t>(n);
        }
        ::close(fd);
        bytes.resize(total);
    }
    if (bytes.size() > kMaxCacheBytes) return fail(std::string("policy_cache_too_large"));
    auto envelope = read_policy_envelope(bytes);
    if (!envelope) return fail(std::string("policy_cache_invalid"));
    auto verified =
        verify_signed_security_policy(envelope->document, envelope->signature_base64, public_key);
    if (!verified) return fail(verified.error());
    return std::optional<VerifiedSecurityUpdatePolicy>(std::move(*verified));
}

}  // namespace pv::updates
