// An engine child's marker in the host record goes once the child is dealt
// with, whichever name it had reached: a child killed before its own rename
// leaves the marker under its pending name.
#include "python_runtime/child_marker.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "consumer_workspace/host_record.h"
#include "fake_engine_support.h"

namespace rt = pv::python_runtime;

namespace {

std::vector<std::string> names_in(int dir_fd) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd/" + std::to_string(dir_fd))) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ChildMarker, goes_whether_or_not_the_child_renamed_it) {
    pv::test::PrivateTempDir dir;
    auto made =
        pv::host_record::HostRecord::create(std::filesystem::canonical(dir.root()).string());
    ASSERT_TRUE(made) << made.error();
    pv::host_record::install(std::move(made.value()));
    const int record = pv::host_record::current()->dir_fd();

    for (const bool renamed : {true, false}) {
        auto marker = rt::ChildMarker::prepare(rt::coarse_now_ns(), nlohmann::json::object());
        ASSERT_TRUE(marker && marker.value());
        const pid_t pid = 4242;
        const std::string running = "child-" + std::to_string(pid) + marker.value()->suffix();
        // What the child does first in its own process.
        if (renamed) {
            ASSERT_EQ(
                ::renameat(record, marker.value()->pending_name().c_str(), record, running.c_str()),
                0);
        }
        marker.value()->started(pid);
        marker.value()->ended();
        marker.value()->release();
        EXPECT_EQ(names_in(record), std::vector<std::string>{"lock"})
            << (renamed ? "renamed" : "killed before its rename");
    }
    pv::host_record::install(nullptr);
}

}  // namespace
