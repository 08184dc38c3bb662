// pv-restart-probe: an application without windows that asks for a restart
// in its start-up step. Round 0 prints "start 0", runs the exit handler
// ("exiting") and is replaced by round 1, which must become the first
// instance again ("start 1 primary"). Run under a display.
#include <cstdio>
#include <cstdlib>

#include "desktop/application.h"
#include "desktop/restart.h"

int main(int argc, char** argv) {
    const char* round_text = std::getenv("PV_RESTART_ROUND");
    const int round = round_text != nullptr ? std::atoi(round_text) : 0;
    setenv("PV_RESTART_ROUND", "1", 1);
    if (!pv::desktop::save_restart_target(argc, argv)) return 3;

    pv::desktop::ApplicationContext context;
    context.config.identifier = "co.palvatrenook.restart-probe";
    pv::desktop::ApplicationHandlers handlers;
    if (round == 0) {
        handlers.setup = [](pv::desktop::Application& app) { app.restart_after_exit(); };
    }
    handlers.exiting = [](pv::desktop::Application&) {
        std::printf("exiting\n");
        std::fflush(stdout);
    };
    auto launch =
        pv::desktop::create_application(std::move(context), std::move(handlers), {}, argc, argv);
    if (!launch) {
        std::fprintf(stderr, "%s\n", launch.error().c_str());
        return 4;
    }
    std::printf("start %d %s\n", round, launch->handed_off ? "handed-off" : "primary");
    std::fflush(stdout);
    if (round > 0) return 0;
    return launch->application->run();
}
