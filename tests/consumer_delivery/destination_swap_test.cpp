// The chosen folder swapped for a link to another folder while the host
// checks it: whatever the timing, a request that passes names the chosen
// folder itself, never the link's target.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "consumer_commands/consumer_delivery_commands.h"
#include "workflow_fixture.h"

namespace pv::consumer_commands {
namespace {

TEST(DestinationSwap, a_request_that_passes_names_the_chosen_folder) {
    test::WorkflowFixture fx;
    ::setenv("TMPDIR", fx.tmp().c_str(), 1);
    const std::string stage = fx.tmp() + "/palvatrenook-consumer-anything";
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-render1.pdf";
    test::make_dirs(stage);
    test::write_file(pdf, "%PDF");
    const std::string chosen = fx.path("chosen");
    const std::string aside = fx.path("aside");
    const std::string elsewhere = fx.path("elsewhere");
    test::make_dirs(chosen);
    test::make_dirs(elsewhere);

    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop) {
            if (::rename(chosen.c_str(), aside.c_str()) != 0) continue;
            if (::symlink(elsewhere.c_str(), chosen.c_str()) == 0) ::unlink(chosen.c_str());
            ::rename(aside.c_str(), chosen.c_str());
        }
    });
    int passed = 0, refused = 0;
    for (int i = 0; i < 4000; ++i) {
        auto request = consumer_delivery_request(stage, pdf, chosen,
                                                 "Palvatrenook_Jane_1234_0a1b2c3d.pdf", false);
        if (!request) {
            EXPECT_EQ(request.error(), "invalid_consumer_export_request");
            ++refused;
            continue;
        }
        EXPECT_EQ(request->output_parent, chosen) << "after " << passed << " passed";
        ++passed;
    }
    stop = true;
    flipper.join();
    ::unsetenv("TMPDIR");
    std::printf("%d passed, %d refused\n", passed, refused);
}

}  // namespace
}  // namespace pv::consumer_commands
