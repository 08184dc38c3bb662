// The window-close and exit passes: the private stages the registry holds and
// the temporary PDFs this process rendered and still holds are discarded, so
// no message content outlives the window.
#include <chrono>
#include <cstdio>
#include <string>

#include "consumer_commands/dead_host_sweep.h"
#include "consumer_commands/rendered_temp_pdfs.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "consumer_workspace/host_record.h"
#include "main/host.h"
#include "python_runtime/runner.h"

namespace pv::app {
namespace {

constexpr std::chrono::milliseconds kSweepWaitAtExit{10000};

void report_uncleaned(std::size_t count, const char* occasion) {
    if (count == 0) return;
    const std::string line = "Palvatrenook could not clean " + std::to_string(count) +
                             " private workspaces on " + occasion + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void on_main_window_destroyed(HostPlatform& platform) {
    auto workspaces = platform.managed_state().try_get<ConsumerWorkspaceRegistry>();
    if (!workspaces) return;
    // Stages still being extracted are left to their command. A PDF the
    // interface was given and never discarded is the whole conversation:
    // nothing is left to discard it once the window has gone.
    std::size_t uncleaned = workspaces->discard_all();
    uncleaned += consumer_commands::RenderedTempPdfs::instance().discard_all(false);
    report_uncleaned(uncleaned, "window close");
}

void on_application_exit(HostPlatform& platform) {
    auto workspaces = platform.managed_state().try_get<ConsumerWorkspaceRegistry>();
    std::size_t uncleaned = workspaces ? workspaces->discard_all() : 0;
    // The process is ending: no engine child may outlive it, and a stage an
    // interrupted extraction was writing would otherwise stay behind with
    // message content in it.
    python_runtime::terminate_running_children();
    if (workspaces) uncleaned += workspaces->abort_all_in_progress();
    // Held PDFs go too, and a render finishing after this pass holds none.
    uncleaned += consumer_commands::RenderedTempPdfs::instance().discard_all(true);
    report_uncleaned(uncleaned, "exit");
    // What dead processes left is taken away before this one ends (a hung
    // file system is given a few seconds; the next start tries again), and
    // this process's record goes when it names nothing any more.
    consumer_commands::wait_for_dead_host_sweep(kSweepWaitAtExit);
    if (auto* record = host_record::current()) record->close_if_empty();
}

}  // namespace pv::app
