// A staged conversation rendered and delivered by the real engine, for the
// delivery and share-ZIP tests.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "render/conversation_stage_fixture.h"
#include "support/engine_process.h"

namespace pv::engine::testing {

inline std::string render_pdf(const StagedConversation& fixture) {
    auto run = run_engine("render-consumer-pdf",
                          {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}});
    if (run.exit_code != 0) return "";
    return run.reply["result"]["pdf_path"];
}

inline nlohmann::json delivery_request(const StagedConversation& fixture, const std::string& pdf,
                                       const std::filesystem::path& parent, const std::string& name,
                                       bool make_zip = false) {
    return {{"bundle_dir", fixture.stage->text()},
            {"temp_pdf_path", pdf},
            {"output_parent", parent.string()},
            {"pdf_filename", name},
            {"make_zip", make_zip}};
}

// Every entry below root, relative, "/" after directories.
inline std::set<std::string> tree(const std::filesystem::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_directory() && !it->is_symlink()) rel += "/";
        out.insert(rel);
    }
    return out;
}

// A limit on the size of the files this process and the engines it starts
// may write, while it is in scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

inline const char* kPdfName = "Palvatrenook_Jane_Doe_0123_0000002a.pdf";
inline const char* kStem = "Palvatrenook_Jane_Doe_0123_0000002a";

}  // namespace pv::engine::testing
