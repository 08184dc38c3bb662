// pv-command-driver: the application's managed state and command dispatcher
// without a window, for tests.
//
// Each input line is `<command_name> <json-arguments>` (the arguments may be
// left out: `{}`). For each line it prints one JSON line, {"reply": <value>}
// or {"rejection": <value>}, and waits for that answer before reading on, so
// answers come in input order. Other lines:
//   & <command_name> <json>   start the call without waiting; its answer line
//                             carries "call": <line number>
//   ["<name>", <args>]        the same call as a JSON array, for names with
//                             spaces in them
//   !raw <command_name>       a call carrying a raw byte payload instead of
//                             a JSON object
//   wait                      wait until every started call has answered
//   !window-close             run the window-close pass
//   !poison-gate, !poison-leases, !last-lease N   test seams on the gate
//   !hold-installation, !release-installation      hold the installation
//                             permit as an update installation would
// A line naming no command of the table prints {"declined": true}; a
// malformed line (an array that is not [name, args], a !last-lease without a
// decimal number) ends the run with status 2, after the exit pass.
// At the end of input the driver waits for started calls and runs the exit
// pass, as the application does when it exits.
//
// Options: --engine PATH (the packaged engine executable: a folder holding it
// as "palvatrenook-extract-engine" is made for it in /tmp, and removed when
// the driver ends, whatever the reason), --runtime-dir DIR (the
// resolved engine folder itself), --environment NAME, --updater-settings JSON
// (replaces the configuration's "updater" settings; "absent" removes them).
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app_context/build_app_context.h"
#include "main/host.h"
#include "update_install_gate/update_install_gate.h"
#include "update_install_gate/update_workflow_leases.h"

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Outstanding {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        --count_;
        changed_.notify_all();
    }
    void wait_all() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class DriverResolver : public pv::desktop::Resolver {
  public:
    DriverResolver(long call, Outstanding& outstanding) : call_(call), outstanding_(outstanding) {
        outstanding_.add();
    }
    ~DriverResolver() override {
        if (!answered_) outstanding_.done();
    }
    void resolve(std::string reply) override { answer("reply", reply); }
    void reject(std::string rejection) override { answer("rejection", rejection); }

  private:
    void answer(const char* key, const std::string& value) {
        {
            std::lock_guard lock(mutex_);
            if (answered_) return;
            answered_ = true;
        }
        std::string line = std::string("{\"") + key + "\":" + value;
        if (call_ > 0) line += ",\"call\":" + std::to_string(call_);
        line += "}";
        print_line(line);
        outstanding_.done();
    }
    long call_;
    Outstanding& outstanding_;
    std::mutex mutex_;
    bool answered_ = false;
};

std::string self_directory() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    return std::filesystem::path(std::string(buffer, length)).parent_path();
}

class DriverPlatform : public pv::app::HostPlatform {
  public:
    std::string runtime_dir;

    pv::desktop::ManagedState& managed_state() override { return states_; }

    pv::Result<std::string, std::string> resolve_resource(std::string_view name) override {
        if (!runtime_dir.empty() && name == "palvatrenook-extract-engine") return runtime_dir;
        std::string resources = self_directory() + "/../bundle/resources";
        char resolved[PATH_MAX];
        if (!::realpath(resources.c_str(), resolved)) {
            return pv::fail(std::string("resource directory not found"));
        }
        return std::string(resolved) + "/" + std::string(name);
    }

    std::optional<std::string> app_data_dir() override {
        const char* data_home = std::getenv("XDG_DATA_HOME");
        if (data_home && data_home[0] == '/')
            return std::string(data_home) + "/co.palvatrenook.vandrel";
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/')
            return std::string(home) + "/.local/share/co.palvatrenook.vandrel";
        return std::nullopt;
    }

    // The same configuration as the application, with its "updater" settings
    // replaceable for tests.
    nlohmann::json settings = nlohmann::json::object();
    std::string version = "1.0.6";

    const nlohmann::json* facility_settings(std::string_view facility) const override {
        auto found = settings.find(std::string(facility));
        return found == settings.end() ? nullptr : &*found;
    }

    std::string app_version() const override { return version; }

    void restart_after_exit() override { print_line("{\"restart_requested\":true}"); }

  private:
    pv::desktop::ManagedState states_;
};

// The folder --engine makes is removed by a watcher process once the driver
// has ended, however it ends: a fatal start-up problem leaves through _exit,
// and a test may kill the driver. The watcher waits for the end of a pipe
// whose only writer is the driver (close-on-exec, so no engine holds it).
void remove_folder_when_driver_ends(const std::string& folder, const std::string& link) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (pid == 0) {
        // Only async-signal-safe calls here. The driver's streams are closed
        // at once, so no reader of its output waits for the watcher.
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(number, SIG_IGN);
        ::close(ends[1]);
        for (int fd = 0; fd < 3; ++fd) ::close(fd);
        ::close_range(3, static_cast<unsigned>(ends[0]) - 1, 0);
        ::close_range(static_cast<unsigned>(ends[0]) + 1, ~0U, 0);
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::unlink(link.c_str());
        ::rmdir(folder.c_str());
        ::_exit(0);
    }
    ::close(ends[0]);
}

// A whole decimal number that fits, nothing else (no sign, no spaces).
std::optional<std::uint64_t> decimal(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

void remove_folder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Waits for the started calls and runs the exit pass, as the application
// does when it exits; a bad input line ends the run the same way. _exit, not
// return: the worker pool may still be winding down.
[[noreturn]] void finish_run(Outstanding& outstanding, DriverPlatform& platform,
                             const std::string& made_runtime_dir, int status) {
    outstanding.wait_all();
    pv::app::on_application_exit(platform);
    remove_folder(made_runtime_dir);
    std::fflush(stdout);
    ::_exit(status);
}

std::optional<pv::app::ServiceEnvironment> environment_named(const std::string& name) {
    using pv::app::ServiceEnvironment;
    for (auto environment : {ServiceEnvironment::Production, ServiceEnvironment::Staging,
                             ServiceEnvironment::StagingExperimental}) {
        if (pv::app::service_environment_name(environment) == name) return environment;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    DriverPlatform platform;
    {
        auto context = pv::app_context::build_app_context();
        if (!context) {
            std::cerr << "pv-command-driver: " << context.error() << "\n";
            return 2;
        }
        platform.settings = context->config.facility_settings;
        platform.version = context->config.version.text();
    }
    auto environment = pv::app::build_service_environment();
    std::string made_runtime_dir;
    auto usage_error = [&](const std::string& message) {
        std::cerr << "pv-command-driver: " << message << "\n";
        remove_folder(made_runtime_dir);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage_error(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--runtime-dir") {
            platform.runtime_dir = value;
        } else if (option == "--engine") {
            if (!made_runtime_dir.empty()) return usage_error("--engine given twice");
            char pattern[] = "/tmp/pv-command-driver-engine-XXXXXX";
            if (!::mkdtemp(pattern)) return usage_error("cannot make the engine folder");
            made_runtime_dir = pattern;
            const std::string link = made_runtime_dir + "/palvatrenook-extract-engine";
            remove_folder_when_driver_ends(made_runtime_dir, link);
            const std::string target = std::filesystem::absolute(value);
            if (::symlink(target.c_str(), link.c_str()) != 0) {
                return usage_error("cannot link the engine into its folder");
            }
            platform.runtime_dir = made_runtime_dir;
        } else if (option == "--updater-settings") {
            if (value == "absent") {
                platform.settings.erase("updater");
            } else {
                auto parsed = nlohmann::json::parse(value, nullptr, false);
                if (parsed.is_discarded()) return usage_error("--updater-settings is not JSON");
                platform.settings["updater"] = std::move(parsed);
            }
        } else if (option == "--environment") {
            auto named = environment_named(value);
            if (!named) return usage_error("unknown environment " + value);
            environment = *named;
        } else {
            return usage_error("unknown option " + option);
        }
    }

    pv::app::setup_application(environment, platform);

    Outstanding outstanding;
    std::optional<pv::InstallationPermit> installation;
    std::string line;
    long line_number = 0;
    while (std::getline(std::cin, line)) {
        ++line_number;
        if (line.empty()) continue;
        if (line == "wait") {
            outstanding.wait_all();
            continue;
        }
        if (line == "!window-close") {
            pv::app::on_main_window_destroyed(platform);
            print_line("{\"window_closed\":true}");
            continue;
        }
        if (line == "!poison-gate") {
            platform.managed_state().try_get<pv::UpdateInstallGate>()->poison_lock_for_test();
            continue;
        }
        if (line == "!poison-leases") {
            platform.managed_state().try_get<pv::UpdateWorkflowLeases>()->poison_lock_for_test();
            continue;
        }
        if (line == "!hold-installation") {
            auto permit = platform.managed_state()
                              .try_get<pv::UpdateInstallGate>()
                              ->try_reserve_installation();
            print_line(permit ? "{\"installation_held\":true}" : "{\"installation_held\":false}");
            if (permit) installation.emplace(std::move(permit).value());
            continue;
        }
        if (line == "!release-installation") {
            installation.reset();
            continue;
        }
        if (line.rfind("!last-lease ", 0) == 0) {
            const auto number = decimal(line.substr(12));
            if (!number) {
                std::cerr << "pv-command-driver: line " << line_number
                          << ": !last-lease needs a decimal number up to 18446744073709551615\n";
                finish_run(outstanding, platform, made_runtime_dir, 2);
            }
            platform.managed_state()
                .try_get<pv::UpdateWorkflowLeases>()
                ->set_last_lease_number_for_test(*number);
            continue;
        }
        bool concurrent = false;
        if (line.rfind("& ", 0) == 0) {
            concurrent = true;
            line.erase(0, 2);
        }
        pv::desktop::CommandCall call;
        if (line.rfind("!raw ", 0) == 0) {
            call.name = line.substr(5);
            call.raw_payload = true;
        } else if (line.front() == '[') {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_string()) {
                std::cerr << "pv-command-driver: line " << line_number << " is not [name, args]\n";
                finish_run(outstanding, platform, made_runtime_dir, 2);
            }
            call.name = parsed[0].get<std::string>();
            call.args_json = parsed[1].dump();
        } else {
            const auto space = line.find(' ');
            call.name = line.substr(0, space);
            call.args_json = space == std::string::npos ? "{}" : line.substr(space + 1);
        }
        auto resolver = std::make_shared<DriverResolver>(concurrent ? line_number : 0, outstanding);
        call.resolver = resolver;
        const bool taken = pv::app::dispatch_command(std::move(call), platform);
        resolver.reset();
        if (!taken) {
            print_line("{\"declined\":true}");
            continue;
        }
        if (!concurrent) outstanding.wait_all();
    }
    finish_run(outstanding, platform, made_runtime_dir, 0);
}
