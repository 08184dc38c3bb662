#include "consumer_commands/delivery_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/unicode_text.h"
#include "common/unique_fd.h"
#include "consumer_commands/engine_partial_names.h"

namespace pv::consumer_commands {
namespace {

using FileId = std::pair<dev_t, ino_t>;

std::optional<struct stat> own_stat(int dir_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool read_fully(int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Two open regular files of the same size with the same bytes.
bool same_bytes(int a, int b) {
    struct stat sa {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) ||
        !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (off_t left = sa.st_size; left > 0;) {
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(left, 1 << 20));
        if (!read_fully(a, x.data(), chunk) || !read_fully(b, y.data(), chunk)) return false;
        if (!std::equal(x.begin(), x.begin() + chunk, y.begin())) return false;
        left -= static_cast<off_t>(chunk);
    }
    return true;
}

}  // namespace

std::shared_ptr<DeliveryLeftovers> DeliveryLeftovers::before_delivery(
    const python_runtime::DeliverConsumerExportRequest& request) {
    const auto& name = request.pdf_filename;
    if (!name.ends_with(".pdf")) return nullptr;
    return before_run(request.output_parent, name.substr(0, name.size() - 4),
                      Delivery{name, request.temp_pdf_path, request.make_zip});
}

std::shared_ptr<DeliveryLeftovers> DeliveryLeftovers::before_share_zip(
    const python_runtime::CreateConsumerShareZipRequest& request) {
    auto parent = paths::parent(request.export_folder);
    auto name = paths::final_name(request.export_folder);
    if (!parent || !name) return nullptr;
    return before_run(*parent, *name, std::nullopt);
}

std::shared_ptr<DeliveryLeftovers> DeliveryLeftovers::before_run(const std::string& parent,
                                                                 const std::string& final_name,
                                                                 std::optional<Delivery> delivery) {
    auto dir = directory_fd::open_no_follow(parent);
    if (!dir) return nullptr;
    auto names = directory_fd::names(dir.get());
    if (!names) return nullptr;
    const std::string partial = partial_name_prefix(final_name);
    std::set<std::string> before;
    for (auto& name : *names) {
        if (name == final_name || name == final_name + ".zip" || name.starts_with(partial))
            before.insert(std::move(name));
    }
    return std::shared_ptr<DeliveryLeftovers>(new DeliveryLeftovers(
        std::move(dir), parent, final_name, std::move(delivery), std::move(before)));
}

nlohmann::json DeliveryLeftovers::record() const {
    nlohmann::json out = {
        {"parent", parent_path_}, {"final_name", final_name_}, {"before", nlohmann::json(before_)}};
    if (delivery_) {
        out["delivery"] = {{"pdf_filename", delivery_->pdf_filename},
                           {"temp_pdf", delivery_->temp_pdf},
                           {"make_zip", delivery_->make_zip}};
    }
    return out;
}

std::shared_ptr<DeliveryLeftovers> DeliveryLeftovers::from_record(const nlohmann::json& record) {
    try {
        const std::string parent = record.at("parent").get<std::string>();
        const std::string final_name = record.at("final_name").get<std::string>();
        std::set<std::string> before = record.at("before").get<std::set<std::string>>();
        std::optional<Delivery> delivery;
        if (record.contains("delivery")) {
            const auto& d = record.at("delivery");
            delivery = Delivery{d.at("pdf_filename").get<std::string>(),
                                d.at("temp_pdf").get<std::string>(), d.at("make_zip").get<bool>()};
        }
        if (unicode_text::has_nul(parent) || !paths::is_absolute(parent) ||
            !paths::final_name(final_name) || final_name.find('/') != std::string::npos)
            return nullptr;
        auto dir = directory_fd::open_no_follow(parent);
        if (!dir) return nullptr;
        return std::shared_ptr<DeliveryLeftovers>(new DeliveryLeftovers(
            std::move(dir), parent, final_name, std::move(delivery), std::move(before)));
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

bool DeliveryLeftovers::childs_own(int dir_fd, const std::string& name) const {
    auto st = own_stat(dir_fd, name);
    return st && st->st_uid == ::getuid() && made_by_child(*st);
}

bool DeliveryLeftovers::folder_is_this_delivery() const {
    if (!delivery_ || before_.count(final_name_)) return false;
    if (!childs_own(parent_.get(), final_name_)) return false;
    auto folder = directory_fd::open_at(parent_.get(), final_name_);
    if (!folder) return false;
    auto names = directory_fd::names(folder.get());
    if (!names || names->size() != 2) return false;
    for (const auto& name : *names)
        if (name != delivery_->pdf_filename && name != "attachments") return false;
    auto attachments = directory_fd::open_at(folder.get(), "attachments");
    if (!attachments) return false;
    auto inner = directory_fd::names(attachments.get());
    if (!inner) return false;
    for (const auto& name : *inner) {
        auto st = own_stat(attachments.get(), name);
        if (!st || !S_ISREG(st->st_mode)) return false;
    }
    UniqueFd delivered(::openat(folder.get(), delivery_->pdf_filename.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    UniqueFd temp(
        ::open(delivery_->temp_pdf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return delivered.get() >= 0 && temp.get() >= 0 && same_bytes(delivered.get(), temp.get());
}

void DeliveryLeftovers::remove_of(pid_t pid, const python_runtime::TakeAway& take_away) const {
    auto names = directory_fd::names(parent_.get());
    if (!names) return;
    std::vector<std::string> partials;
    std::map<FileId, std::string> hidden_zips;
    for (const auto& name : *names) {
        if (before_.count(name)) continue;
        const bool partial = is_child_partial_name(name, final_name_, pid, ".partial");
        const bool zip_partial = is_child_partial_name(name, final_name_, pid, ".zip.partial");
        if ((!partial && !zip_partial) || !childs_own(parent_.get(), name)) continue;
        if (partial) {
            partials.push_back(name);
        } else {
            partials.push_back(name);
            auto st = own_stat(parent_.get(), name);
            if (st && S_ISREG(st->st_mode)) hidden_zips[{st->st_dev, st->st_ino}] = name;
        }
    }

    const bool folder_ours = folder_is_this_delivery();
    const std::string zip = final_name_ + ".zip";
    const bool zip_expected = !delivery_ || delivery_->make_zip;
    if (zip_expected && !before_.count(zip)) {
        auto st = own_stat(parent_.get(), zip);
        if (st && S_ISREG(st->st_mode) && childs_own(parent_.get(), zip)) {
            const bool same_as_hidden = hidden_zips.count({st->st_dev, st->st_ino}) > 0;
            if (same_as_hidden || (folder_ours && hidden_zips.empty()))
                ::unlinkat(parent_.get(), zip.c_str(), 0);
        }
    }
    if (folder_ours) take_away(parent_.get(), parent_path_, final_name_);
    for (const auto& name : partials) take_away(parent_.get(), parent_path_, name);
}

}  // namespace pv::consumer_commands
