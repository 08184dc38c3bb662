// The application-wide owner of private stages: the staging directories,
// directly in the system temporary directory, that one consumer extraction
// each writes into. It is the only part of the host that deletes one, and
// before it does, it checks again from the file system that the path is
// recorded here, is named and placed as a stage, is a real directory and
// holds only what a stage may hold.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "common/poisonable_mutex.h"
#include "common/result.h"
#include "consumer_workspace/workspace_code.h"

namespace pv {

class ConsumerWorkspaceRegistry {
  public:
    // Creates an empty stage (mode 0700) and records it as in progress.
    Result<std::string, WorkspaceCode> begin_session();
    // Moves a finished stage from in progress to registered once its name,
    // place, two JSON files and contents pass.
    Status<WorkspaceCode> register_session(std::string_view path);
    // Removes a stage still in progress (a stage already gone is forgotten).
    Status<WorkspaceCode> abort_session(std::string_view path);
    // Removes a registered stage (a stage already gone is forgotten).
    Status<WorkspaceCode> discard(std::string_view path);
    // Discards every registered stage; the number that could not be.
    std::size_t discard_all();
    // For the exit pass, after the engine children are gone: aborts every
    // stage still in progress, so no message content stays behind in the
    // temporary directory. The number that could not be removed.
    std::size_t abort_all_in_progress();

    // Test seams: an earlier holder failed while holding the lock.
    void poison_in_progress_lock_for_test() { in_progress_lock_.poison_for_test(); }
    void poison_registered_lock_for_test() { registered_lock_.poison_for_test(); }

  private:
    // Lock order: in progress first, then registered (only registration
    // holds both). Keys are paths in normal form (component-wise equality).
    PoisonableMutex in_progress_lock_;
    std::set<std::string> in_progress_;
    PoisonableMutex registered_lock_;
    std::set<std::string> registered_;
};

// The name and place rules, free functions of the module.
// Canonical temporary directory joined with the path's final name, when the
// name is "palvatrenook-consumer-" + 8 to 64 of a-z 0-9 _ - and the parent
// resolves to the temporary directory; the path need not exist.
Result<std::string, WorkspaceCode> expected_root(std::string_view path);
// expected_root, and the path is a real directory (not a link) whose
// canonical form is that root.
Result<std::string, WorkspaceCode> safe_root(std::string_view path);
// safe_root, and the name is the 54-byte session name (32 lower-case hex).
Result<std::string, WorkspaceCode> safe_session_root(std::string_view path);
// The directory holds only extract.json, consumer_stage.json,
// consumer_receipts.json (regular files) and an attachments directory of
// regular files named <64 hex>.<1-10 of a-z 0-9>.
Status<WorkspaceCode> safe_owned_contents(std::string_view directory);
bool is_private_session_workspace(std::string_view path);

}  // namespace pv
