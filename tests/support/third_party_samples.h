// Third-party sample data for the tests that read it. It is not part of the
// repository: PV_SAMPLES_DIR names its folder while the tests run (by default
// ../shared/samples beside the checkout), and a test whose sample is not there
// is skipped with a line naming where it looked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace pv {

inline std::filesystem::path third_party_samples_dir() {
    const char* dir = std::getenv("PV_SAMPLES_DIR");
    return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : PV_DEFAULT_SAMPLES_DIR)
        .lexically_normal();
}

inline std::filesystem::path third_party_sample(const std::string& relative) {
    return third_party_samples_dir() / relative;
}

inline bool third_party_sample_present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace pv

// Declares `name`, the sample at `relative` below the samples folder, and skips
// the test (its body or its SetUp) when the sample is not there.
#define PV_SAMPLE_OR_SKIP(name, relative)                                  \
    const std::filesystem::path name = ::pv::third_party_sample(relative); \
    if (!::pv::third_party_sample_present(name))                           \
    GTEST_SKIP() << "third-party sample not found: " << name.string()      \
                 << " (PV_SAMPLES_DIR names the samples folder)"
