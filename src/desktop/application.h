// The desktop application as the program sees it, whatever the platform:
// one window per configured entry showing the embedded interface, the
// command bridge, managed state, the window-destroyed and exit events, the
// second-launch hand-off and the restart. A backend (gtk/) implements it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "desktop/application_context.h"
#include "desktop/command_call.h"
#include "desktop/managed_state.h"
#include "desktop/single_instance.h"

namespace pv::desktop {

class Application;

struct ApplicationHandlers {
    // Once, on the event-loop thread, right after the configured windows were
    // created and before any command is dispatched.
    std::function<void(Application&)> setup;
    // The program's own commands; returns false for a name it does not know.
    std::function<bool(CommandCall)> dispatch;
    // A window was destroyed (its label).
    std::function<void(Application&, std::string_view label)> window_destroyed;
    // The event loop has ended; the process is about to exit (or restart).
    std::function<void(Application&)> exiting;
    // The program was launched again; the default brings "main" forward.
    std::function<void(Application&, const SecondLaunch&)> second_launch;
};

struct ApplicationOptions {
    // Lets WebDriver drive the window (tests only; must be asked for).
    bool automation = false;
};

class Application {
  public:
    virtual ~Application() = default;

    virtual const ApplicationContext& context() const = 0;
    virtual ManagedState& managed_state() = 0;

    // `name` inside the bundle's resource directory.
    virtual Result<std::string, std::string> resolve_resource(std::string_view name) = 0;
    // The per-user app-data directory joined with the identifier, or none.
    virtual std::optional<std::string> app_data_dir() = 0;

    // Leaves the minimized state, shows the window and gives it the focus.
    // Does nothing when no window has the label; a failing request does not
    // stop the next one.
    virtual void focus_window(std::string_view label) = 0;

    // Ends the event loop (from any thread); the exit handlers then run.
    virtual void exit() = 0;
    // Exits, and after the exit handlers starts the program again.
    virtual void restart_after_exit() = 0;

    // Runs the event loop; returns the process's exit status.
    virtual int run() = 0;
};

struct Launch {
    std::unique_ptr<Application> application;  // null when handed off
    bool handed_off = false;                   // a running instance took over
};

// Claims the single instance and builds the application for this platform.
Result<Launch, std::string> create_application(ApplicationContext context,
                                               ApplicationHandlers handlers,
                                               ApplicationOptions options, int argc, char** argv);

}  // namespace pv::desktop
