#include "consumer_commands/consumer_pdf_finalize.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/paths.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_commands/rendered_temp_pdfs.h"

namespace pv::consumer_commands {
namespace {

// The file name without its last extension, as a path library splits it: a
// leading dot does not start an extension.
std::string file_stem(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<std::string> file_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_pdf_extension(const std::optional<std::string>& extension) {
    if (!extension || extension->size() != 3) return false;
    const std::string& e = *extension;
    return (e[0] == 'p' || e[0] == 'P') && (e[1] == 'd' || e[1] == 'D') &&
           (e[2] == 'f' || e[2] == 'F');
}

std::string random_uuid_hex() {
    std::array<unsigned char, 16> uuid{};
    if (sodium_init() >= 0) randombytes_buf(uuid.data(), uuid.size());
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : uuid) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    return out;
}

// The full data synchronisation (F_FULLFSYNC on the product's platform).
bool flush_to_disk(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool copy_into(int from, int to) {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
}

#ifdef PV_TEST_HOOKS
std::function<void()>& before_promotion_hook() {
    static std::function<void()> hook;
    return hook;
}
#endif

}  // namespace

void set_before_promotion_hook_for_test(std::function<void()> hook) {
#ifdef PV_TEST_HOOKS
    before_promotion_hook() = std::move(hook);
#else
    (void)hook;
#endif
}

std::string hidden_promotion_name(const std::string& destination_name) {
    return "." + file_stem(destination_name) + ".palvatrenook-" + random_uuid_hex() + ".tmp";
}

Result<std::string, std::string> finalize_evidence_pdf(const std::string& temp_pdf,
                                                       const std::string& destination,
                                                       bool replace_existing) {
    const auto parent = paths::parent(destination);
    if (!parent) return fail(std::string("pdf_parent_not_found"));
    const auto canonical_parent = paths::canonical(*parent);
    if (!canonical_parent) return fail(std::string("pdf_parent_not_found"));
    const auto name = paths::final_name(destination);
    if (!name) return fail(std::string("invalid_destination_name"));
    if (paths::join(canonical_parent.value(), *name) == temp_pdf) {
        return fail(std::string("invalid_consumer_destination"));
    }
    const auto temp_kind = paths::inspect_no_follow(temp_pdf);
    if (!temp_kind || temp_kind.value() != paths::EntryKind::RegularFile) {
        return fail(std::string("pdf_not_found"));
    }
    if (!is_pdf_extension(file_extension(*name))) {
        return fail(std::string("invalid_destination_name"));
    }
    const auto parent_kind = paths::inspect_no_follow(*parent);
    if (!parent_kind || parent_kind.value() == paths::EntryKind::Missing) {
        return fail(std::string("pdf_parent_not_found"));
    }
    if (parent_kind.value() != paths::EntryKind::Directory) {
        return fail(std::string("invalid_destination_parent"));
    }
    const auto destination_kind = paths::inspect_no_follow(destination);
    if (!destination_kind) return fail(std::string("pdf_destination_check_failed"));
    if (destination_kind.value() != paths::EntryKind::Missing) {
        if (destination_kind.value() != paths::EntryKind::RegularFile) {
            return fail(std::string("invalid_destination_path"));
        }
        if (!replace_existing) return fail(std::string("output_already_exists"));
    }

    // From here on everything is done relative to the folder opened now; it
    // must still be the folder that was checked above.
    UniqueFd dir(::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return fail(std::string("pdf_copy_failed"));
    struct stat opened {};
    struct stat checked {};
    if (::fstat(dir.get(), &opened) != 0 || ::stat(canonical_parent->c_str(), &checked) != 0 ||
        opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
        return fail(std::string("pdf_copy_failed"));
    }

    const std::string hidden = hidden_promotion_name(*name);
    const auto remove_hidden = [&] { ::unlinkat(dir.get(), hidden.c_str(), 0); };
    {
        UniqueFd source(::open(temp_pdf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat source_stat {};
        if (!source || ::fstat(source.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) {
            return fail(std::string("pdf_copy_failed"));
        }
        UniqueFd target(::openat(dir.get(), hidden.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target) return fail(std::string("pdf_copy_failed"));
        const bool copied = copy_into(source.get(), target.get()) && flush_to_disk(target.get());
        if (!target.close() || !copied) {
            remove_hidden();
            return fail(std::string("pdf_copy_failed"));
        }
    }

#ifdef PV_TEST_HOOKS
    if (before_promotion_hook()) before_promotion_hook()();
#endif
    if (replace_existing) {
        if (::renameat(dir.get(), hidden.c_str(), dir.get(), name->c_str()) != 0) {
            remove_hidden();
            return fail(std::string("pdf_replace_failed"));
        }
    } else {
        // A hard link never replaces: whatever appeared at the destination
        // since it was checked stays, and the link fails.
        if (::linkat(dir.get(), hidden.c_str(), dir.get(), name->c_str(), 0) != 0) {
            remove_hidden();
            struct stat now {};
            if (::fstatat(dir.get(), name->c_str(), &now, 0) == 0) {
                return fail(std::string("output_already_exists"));
            }
            return fail(std::string("pdf_promotion_failed"));
        }
        remove_hidden();
    }
    // Keep the new directory entry across a power loss too.
    flush_to_disk(dir.get());
    return destination;
}

Result<std::string, std::string> finalize_consumer_pdf_file(const std::string& temp_pdf,
                                                            const std::string& destination,
                                                            bool replace_existing) {
    auto finished = finalize_evidence_pdf(temp_pdf, destination, replace_existing);
    if (!finished) return finished;
    if (::unlink(temp_pdf.c_str()) != 0) return fail(std::string("consumer_temp_cleanup_failed"));
    RenderedTempPdfs::instance().forget(temp_pdf);
    return finished;
}

CommandOutcome finalize_consumer_pdf(const std::string& pdf_path,
                                     const std::string& destination_path, bool replace_existing,
                                     const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    auto temp_pdf = validated_consumer_temp_pdf_path(pdf_path);
    if (!temp_pdf) return CommandOutcome::reject_code(temp_pdf.error());
    auto finished =
        finalize_consumer_pdf_file(temp_pdf.value(), destination_path, replace_existing);
    if (!finished) return CommandOutcome::reject_code(finished.error());
    nlohmann::ordered_json body;
    body["final_pdf_path"] = finished.value();
    return CommandOutcome::reply(
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace pv::consumer_commands
