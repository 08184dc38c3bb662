// A fresh folder for one test, removed afterwards, and a private stage named
// as the host names one.
#pragma once

#include <filesystem>
#include <string>

namespace pv::engine::testing {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// "palvatrenook-consumer-" + 32 random lower-case hex digits, 0700, directly in
// the canonical temporary directory. Removed by the object.
class PrivateStage {
  public:
    PrivateStage();
    ~PrivateStage();
    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace pv::engine::testing
