// The program's entry: names the service environment, builds the
// application context on a thread of its own, and runs the desktop
// application with the program's start-up step, dispatcher and shutdown
// passes.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/build_app_context.h"
#include "desktop/application.h"
#include "desktop/application_host_platform.h"
#include "desktop/restart.h"
#include "main/host.h"

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextBuild {
    std::optional<pv::desktop::ApplicationContext> context;
    std::string error;
};

void* build_context(void* data) {
    auto* build = static_cast<ContextBuild*>(data);
    try {
        auto context = pv::app_context::build_app_context();
        if (context) {
            build->context = std::move(context.value());
        } else {
            build->error = context.error();
        }
    } catch (const std::exception& error) {
        build->error = error.what();
    } catch (...) {
        build->error = "unknown failure";
    }
    return nullptr;
}

// The second launch's arguments and working directory are ignored on
// purpose: a launch never opens a file or starts work in the running
// instance; it only brings the window back.
void focus_existing_window(pv::desktop::Application& application,
                           const pv::desktop::SecondLaunch&) {
    application.focus_window("main");
}

// WebDriver may drive the window of a test build only, and only when the
// flag is passed explicitly. A release build takes no arguments at all, so
// nothing on its command line or in its environment can hand the window or
// its file dialogs to another program.
bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef PV_TEST_HOOKS
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") return true;
    }
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a pipe whose reader is gone must fail with an error, never
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);

    const pv::app::ServiceEnvironment environment = pv::app::build_service_environment();
    const std::string first_line = "Palvatrenook service environment: " +
                                   std::string(pv::app::service_environment_name(environment)) +
                                   "\n";
    std::fputs(first_line.c_str(), stderr);

    if (auto saved = pv::desktop::save_restart_target(argc, argv); !saved) {
        std::fprintf(stderr, "building the application failed: %s\n", saved.error().c_str());
        return 1;
    }

    ContextBuild build;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread{};
    if (status == 0) status = pthread_create(&thread, &attributes, build_context, &build);
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                     std::strerror(status));
        return 1;
    }
    pthread_setname_np(thread, "pv-app-context");
    pthread_join(thread, nullptr);
    if (!build.context) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                     build.error.c_str());
        return 101;
    }

    std::unique_ptr<pv::desktop::ApplicationHostPlatform> platform;
    pv::desktop::ApplicationHandlers handlers;
    handlers.setup = [&](pv::desktop::Application&) {
        pv::app::setup_application(environment, *platform);
    };
    handlers.dispatch = [&](pv::desktop::CommandCall call) {
        return pv::app::dispatch_command(std::move(call), *platform);
    };
    handlers.window_destroyed = [&](pv::desktop::Application&, std::string_view label) {
        if (label == "main") pv::app::on_main_window_destroyed(*platform);
    };
    handlers.exiting = [&](pv::desktop::Application&) { pv::app::on_application_exit(*platform); };
    handlers.second_launch = focus_existing_window;

    pv::desktop::ApplicationOptions options;
    options.automation = automation_requested(argc, argv);
    auto launch = pv::desktop::create_application(std::move(*build.context), std::move(handlers),
                                                  options, argc, argv);
    if (!launch) {
        std::fprintf(stderr, "building the application failed: %s\n", launch.error().c_str());
        return 1;
    }
    if (launch->handed_off) return 0;
    platform = std::make_unique<pv::desktop::ApplicationHostPlatform>(*launch->application);
    return launch->application->run();
}
